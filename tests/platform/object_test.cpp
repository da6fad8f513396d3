// Kept world poses and the tag index: every change that moves an object or changes what a lookup
// finds is seen by the next read.
#include <gtest/gtest.h>

#include <functional>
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
