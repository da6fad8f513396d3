// Kept world poses and the tag index: every change that moves an object or changes what a lookup
// finds is seen by the next read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "support/test_world.h"

using namespace eng;

namespace {

// other (a root) and root -> mid -> leaf, each turned, moved and scaled a little.
struct Chain {
    Object *other, *root, *mid, *leaf;
    explicit Chain(Engine& e) {
        other = e.createObject("other");
        other->setLocalPosition({5, 0, -2});
        other->setLocalRotation(Quat::euler(0, 30, 0));
        root = e.createObject("root");
        root->setLocalPosition({1, 2, 3});
        root->setLocalRotation(Quat::euler(0, 45, 10));
        root->setLocalScale({2, 1, 2});
        mid = e.createObject("mid", root);
        mid->setLocalPosition({0, 0, 4});
        mid->setLocalRotation(Quat::euler(5, 10, 0));
        leaf = e.createObject("leaf", mid);
        leaf->setLocalPosition({1, 0, 0});
    }
};

Object* topOf(Object* o) {
    while (o->parent()) o = o->parent();
    return o;
}

void expectSamePose(const Object& a, const Object& b) {
    Object::RawPose pa = a.rawWorldPose(), pb = b.rawWorldPose();
    EXPECT_EQ(pa.position, pb.position);
    EXPECT_EQ(pa.rotation, pb.rotation);
    EXPECT_EQ(pa.scale, pb.scale);
}

}  // namespace

// A fold (and a read of where an object lies) is done four lanes at a time where the machine allows;
// it must give, bit for bit, the scalar Quat and Vec3 arithmetic that a build without it uses, awkward
// values included (signed zeros, subnormals, huge and negative numbers, rotations that are not unit
// length), two levels down so that a kept pose is read back too, with and without keeping the poses
// worked out.
TEST(Poses, FoldsGiveTheBitsOfTheScalarArithmetic) {
    TestWorld w;
    Engine& e = *w.engine;
    Object* top = e.createObject("top");
    Object* mid = e.createObject("mid", top);
    Object* leaf = e.createObject("leaf", mid);
    const float odd[] = {0.0f, -0.0f, 1e-40f, -3e-39f, 1.0f, -1.0f, 0.3f, -7.25f, 1e19f, -3e18f, 123456.7f};
    std::mt19937 rng(7);
    auto pick = [&] {
        if (rng() % 3 == 0) return odd[rng() % std::size(odd)];
        return std::uniform_real_distribution<float>(-50, 50)(rng);
    };
    auto vec = [&] { return Vec3{pick(), pick(), pick()}; };
    auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (int k = 0; k < 300; ++k) {
        for (Object* o : {top, mid, leaf}) {
            o->setLocalPosition(vec());
            o->setLocalRotation(Quat{pick(), pick(), pick(), pick()});
            o->setLocalScale(vec());
        }
        Object::RawPose expect;  // the top's pose is its local transform
        expect.position = top->localPosition();
        expect.rotation = top->localRotation();
        expect.scale = top->localScale();
        for (Object* o : {mid, leaf}) {
            Object::RawPose next;
            next.position =
                expect.position + expect.rotation.rotate(Vec3::scale(expect.scale, o->localPosition()));
            next.rotation = expect.rotation * o->localRotation();
            next.scale = Vec3::scale(expect.scale, o->localScale());
            expect = next;
        }
        auto sameAsExpected = [&](const Object::RawPose& p) {
            return same(p.position, expect.position) && same(p.rotation, expect.rotation) &&
                   same(p.scale, expect.scale);
        };
        // Worked out without keeping anything on the way (nothing is kept after the changes above),
        // and so worked out afresh by the reads below.
        EXPECT_TRUE(sameAsExpected(leaf->passingWorldPose())) << "case " << k << " (passing)";
        // Where the leaf lies, read from its parent's kept pose, before its own pose is kept.
        const Object::RawPose midPose = mid->rawWorldPose();
        Vec3 place, size;
        leaf->rawWorldPlace(&place, &size);
        EXPECT_TRUE(same(place, expect.position) && same(size, expect.scale)) << "case " << k << " (place)";
        EXPECT_TRUE(same(leaf->positionOnto(midPose), expect.position)) << "case " << k << " (onto)";
        const Object::RawPose got = leaf->rawWorldPose();
        EXPECT_TRUE(same(got.position, expect.position)) << "case " << k;
        EXPECT_TRUE(same(got.rotation, expect.rotation)) << "case " << k;
        EXPECT_TRUE(same(got.scale, expect.scale)) << "case " << k;
        EXPECT_TRUE(sameAsExpected(leaf->rawWorldPose())) << "case " << k << " (kept)";
        EXPECT_TRUE(sameAsExpected(leaf->passingWorldPose())) << "case " << k << " (passing, kept)";
        // A turn in world space against the parent's pose, as a mount aims.
        const Quat aim{pick(), pick(), pick(), pick()};
        leaf->setRotation(aim, midPose);
        auto normalized = [](Quat q) {  // written out: Quat::normalized itself may run in lanes
            const float l = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
            return l < 1e-12f ? Quat{} : Quat{q.w / l, q.x / l, q.y / l, q.z / l};
        };
        const Quat local = normalized(normalized(midPose.rotation).inverse() * aim);
        EXPECT_TRUE(same(leaf->localRotation(), local)) << "case " << k << " (turn)";
    }
}

// After each change, the leaf's kept pose equals, bit for bit, the pose of a fresh copy of its whole
// hierarchy (whose poses are all worked out anew).
TEST(Poses, KeptPosesFollowEveryChangeAboveThem) {
    struct Case {
        const char* what;
        std::function<void(Chain&)> change;
    };
    const Case cases[] = {
        {"root moved",
         [](Chain& c) {
             c.root->setLocalPosition({-4, 0, 9});
         }},
        {"root turned", [](Chain& c) { c.root->setRotation(Quat::euler(0, 100, 0)); }},
        {"root scaled",
         [](Chain& c) {
             c.root->setLocalScale({3, 3, 1});
         }},
        {"mid moved in world space",
         [](Chain& c) {
             c.mid->setPosition({7, 1, 7});
         }},
        {"mid turned by Euler angles",
         [](Chain& c) {
             c.mid->setLocalEulerAngles({0, 70, 0});
         }},
        {"mid moved to other, keeping its world pose", [](Chain& c) { c.mid->setParent(c.other); }},
        {"mid moved to other, keeping its local pose", [](Chain& c) { c.mid->setParent(c.other, false); }},
        {"mid made a root", [](Chain& c) { c.mid->setParent(nullptr, false); }},
        {"leaf moved",
         [](Chain& c) {
             c.leaf->setLocalPosition({0, 3, 0});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWorld w;
        Chain chain(w.e());
        chain.leaf->rawWorldPose();  // kept from here on
        chain.other->rawWorldPose();
        c.change(chain);
        Object* copy = w.e().clone(*topOf(chain.leaf));
        Object* copyLeaf = copy;
        while (copyLeaf->childCount()) copyLeaf = copyLeaf->child(0);
        ASSERT_EQ(copyLeaf->name, "leaf");
        expectSamePose(*chain.leaf, *copyLeaf);
        // And the kept pose once more, now that the copy's poses are kept too.
        expectSamePose(*chain.leaf, *copyLeaf);
    }
}

// A move reaches every kept pose below it after the hierarchy changed under the mover: children
// ended from the middle of a list (and their places taken by new objects elsewhere), moved between
// parents, made and copied in.
TEST(Poses, MovesReachEveryChildAfterTheHierarchyChanges) {
    struct Case {
        const char* what;
        std::function<void(Engine&, Object* root, std::vector<Object*>& kids)> change;
    };
    const Case cases[] = {
        {"a middle child ended, its place reused under another parent",
         [](Engine& e, Object*, std::vector<Object*>& kids) {
             e.destroyNow(kids[1]);
             kids.erase(kids.begin() + 1);
             Object* elsewhere = e.createObject("elsewhere");
             for (int k = 0; k < 3; ++k) e.createObject("reused", elsewhere)->rawWorldPose();
         }},
        {"the first and the last child ended",
         [](Engine& e, Object*, std::vector<Object*>& kids) {
             e.destroyNow(kids.front());
             e.destroyNow(kids.back());
             kids = {kids[1], kids[2]};
         }},
        {"a child moved under its sibling and back out under the root",
         [](Engine&, Object* root, std::vector<Object*>& kids) {
             kids[2]->setParent(kids[0]);
             kids[3]->setParent(kids[2]);
             kids[2]->setParent(root);
         }},
        {"children made and copied in",
         [](Engine& e, Object* root, std::vector<Object*>& kids) {
             kids.push_back(e.createObject("made", root));
             kids.back()->setLocalPosition({0, 1, 2});
             kids.push_back(e.clone(*kids[0], root));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWorld w;
        Engine& e = w.e();
        Object* root = e.createObject("root");
        root->setLocalRotation(Quat::euler(0, 20, 0));
        std::vector<Object*> kids;
        for (int k = 0; k < 4; ++k) {
            Object* kid = e.createObject("kid" + std::to_string(k), root);
            kid->setLocalPosition({float(k), 0, 1});
            e.createObject("leaf", kid)->setLocalPosition({0, 0, float(k)});
            kids.push_back(kid);
        }
        auto keepAll = [&] {
            root->visit(true, [](const Object& o) {
                o.rawWorldPose();
                return true;
            });
        };
        keepAll();
        c.change(e, root, kids);
        keepAll();
        root->setLocalPosition({3, 0, -8});
        root->setLocalRotation(Quat::euler(0, 75, 0));
        Object* copy = e.clone(*root);
        ASSERT_EQ(copy->childCount(), root->childCount());
        std::vector<const Object*> mine, fresh;
        root->visit(true, [&](const Object& o) {
            mine.push_back(&o);
            return true;
        });
        copy->visit(true, [&](const Object& o) {
            fresh.push_back(&o);
            return true;
        });
        ASSERT_EQ(mine.size(), fresh.size());
        for (size_t k = 0; k < mine.size(); ++k) {
            SCOPED_TRACE(mine[k]->name);
            expectSamePose(*mine[k], *fresh[k]);
        }
    }
}

// Finding by tag, in scene order (roots in creation order, each depth first) and only active
// objects, after each kind of change that alters the answer.
TEST(Tags, FindAllWithTagFollowsTagsActivityParentsAndDestruction) {
    TestWorld w;
    Engine& e = w.e();
    Object* a = e.createObject("a");
    Object* b = e.createObject("b");
    Object* a1 = e.createObject("a1", a);
    for (Object* o : {a, b, a1}) o->setTag("Pivot");
    auto names = [&] {
        std::string out;
        for (Object* o : e.findAllWithTag("Pivot")) out += o->name + " ";
        return out;
    };
    EXPECT_EQ(names(), "a a1 b ");
    EXPECT_EQ(names(), "a a1 b ");  // the kept answer
    Object* a2 = e.createObject("a2", a);
    EXPECT_EQ(names(), "a a1 b ") << "an untagged object changes nothing";
    a2->setTag("Pivot");
    EXPECT_EQ(names(), "a a1 a2 b ") << "tagged after creation";
    a1->setTag("Player");
    EXPECT_EQ(names(), "a a2 b ") << "tag changed";
    a->setActive(false);
    EXPECT_EQ(names(), "b ") << "ancestor deactivated";
    a->setActive(true);
    EXPECT_EQ(names(), "a a2 b ") << "reactivated";
    a->setParent(b);
    EXPECT_EQ(names(), "b a a2 ") << "a moved under b";
    Object* copy = e.clone(*b);
    EXPECT_EQ(names(), "b a a2 b a a2 ") << "a tagged copy";
    e.destroyNow(a2);
    EXPECT_EQ(names(), "b a b a a2 ") << "destroyed";
    e.destroyNow(copy);
    EXPECT_EQ(names(), "b a ");
    EXPECT_TRUE(e.findAllWithTag("Nothing").empty());
}

// Finding by name: the first active object of that name in scene order (roots in creation order, each
// depth first), kept between calls. After each kind of change the kept answers must match a fresh walk
// for every name in play, and the table says where "x" is.
TEST(Names, FindFollowsRenamesActivityParentsCreationAndDestruction) {
    TestWorld w;
    Engine& e = w.e();
    Object* r1 = e.createObject("r1");
    Object* x1 = e.createObject("x", r1);
    Object* r2 = e.createObject("r2");
    Object* x2 = e.createObject("x", r2);
    Object* y = e.createObject("y");
    Object* x3 = nullptr;
    auto walk = [&](const std::string& n) -> Object* {
        for (Object* r : e.roots()) {
            Object* found = nullptr;
            r->visit(false, [&](const Object& o) {
                if (o.name == n) found = const_cast<Object*>(&o);
                return found == nullptr;
            });
            if (found) return found;
        }
        return nullptr;
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        std::function<Object*()> x;  // where "x" is found afterwards
    };
    const std::vector<Step> steps = {
        {"as built", [] {}, [&] { return x1; }},
        {"first x deactivated", [&] { x1->setActive(false); }, [&] { return x2; }},
        {"its parent deactivated instead", [&] { x1->setActive(true), r1->setActive(false); },
         [&] { return x2; }},
        {"parent reactivated", [&] { r1->setActive(true); }, [&] { return x1; }},
        {"renamed away", [&] { x1->setName("z"); }, [&] { return x2; }},
        {"renamed back, moved after x2", [&] { x1->setName("x"), x1->setParent(r2); }, [&] { return x2; }},
        {"x2 moved to the roots' end", [&] { x2->setParent(nullptr); }, [&] { return x1; }},
        {"a new x under the first root", [&] { x3 = e.createObject("x", r1); }, [&] { return x3; }},
        {"that one destroyed", [&] { e.destroyNow(x3); }, [&] { return x1; }},
        {"y renamed x, r2 deactivated", [&] { y->setName("x"), r2->setActive(false); }, [&] { return y; }},
        {"an active copy of r2", [&] { e.clone(*r2)->setActive(true); }, [&] { return y; }},
        {"y destroyed", [&] { e.destroyNow(y); }, [&] { return x2; }},
        {"x2 destroyed: the copy's x", [&] { e.destroyNow(x2); }, [&] { return e.roots().back()->child(0); }},
    };
    for (const Step& s : steps) {
        s.change();
        EXPECT_EQ(e.find("x"), s.x()) << s.what;
        for (const char* n : {"x", "y", "z", "r1", "r2", "none"})
            EXPECT_EQ(e.find(n), walk(n)) << s.what << ": " << n;
        EXPECT_EQ(e.find("x"), s.x()) << s.what << " (the kept answer)";
    }
}
