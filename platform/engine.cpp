#include "platform/engine.h"

#include <algorithm>
#include <functional>

#include "platform/fields.h"
#include "platform/registry.h"

namespace eng {

Engine::Engine(EngineConfig config) : config_(std::move(config)), random_(config_.seed) {
    if (!config_.store) throw std::logic_error("Engine needs a profile store");
    ownAnalytics_ = std::make_unique<RecordingAnalytics>(&log_);
    setAnalytics(config_.analytics);
    config_.analytics = nullptr;  // analytics_ is the one answer from here on (setAnalytics may change it)
    setJavaBridge(config_.javaBridge);
    // Room for the bursts of a battle (a sinking ship ends about a hundred components at once), so the
    // first of them grows no list mid-frame.
    for (auto* list : {&destroyQueue_, &destroying_, &dueDestroy_, &destroyParents_}) list->reserve(64);
    for (auto* list : {&componentDestroyQueue_, &componentsDestroying_}) list->reserve(256);
    delayed_.reserve(64);
}

Engine::~Engine() {
    std::vector<ObjectRef> all;
    for (auto* list : {&roots_, &templateRoots_, &stagedRoots_, &stagedTemplates_})
        all.insert(all.end(), list->begin(), list->end());
    reallyDestroy(all);
}

// --- Objects ---------------------------------------------------------------------------------------

Object* Engine::newObject(const std::string& name, Object* parent, bool isTemplate) {
    // The scene loader checks depth with a message naming the file; here it is a programming error.
    if (parent && parent->depth() >= kMaxHierarchyDepth)
        throw std::logic_error("object \"" + name + "\" under \"" + parent->name +
                               "\" would nest deeper than " + std::to_string(kMaxHierarchyDepth) + " levels");
    Object* o = new Object();
    o->engine_ = this;
    o->name_ = name;
    namesChanged(name);
    o->slot_ = detail::objectPool().add(o, &o->gen_);
    o->template_ = isTemplate || (parent && parent->template_);
    o->joinPoses(parent);
    if (parent) {
        o->parent_ = parent;
        parent->children_.push_back(o->ref());
        o->activeInHierarchy_ = parent->activeInHierarchy_;
    } else if (staging_) {
        (o->template_ ? stagedTemplates_ : stagedRoots_).push_back(o->ref());
    } else {
        (o->template_ ? templateRoots_ : roots_).push_back(o->ref());
    }
    return o;
}

Object* Engine::createObject(const std::string& name, Object* parent) {
    return newObject(name, parent, false);
}

Object* Engine::createTemplate(const std::string& name, Object* parent) {
    return newObject(name, parent, true);
}

void Engine::attachComponent(Object& o, std::unique_ptr<Component> c, const TypeInfo& t) {
    c->owner_ = &o;
    c->type_ = &t;
    c->slot_ = detail::componentPool().add(c.get(), &c->gen_);
    if (auto* col = dynamic_cast<Collider*>(c.get())) physics_.add(col);
    if (t.wantsVisibility)
        for (auto& other : o.components_)
            if (other->loaded_ && dynamic_cast<Renderer*>(other.get())) refilterListening_ = true;
    o.components_.push_back(std::move(c));
}

void Engine::runLoadSteps(Object& root) {
    if (root.template_ || !root.activeInHierarchy_ || staging_) return;
    // Index loops: an on-load step may add components or children.
    for (size_t i = 0; i < root.components_.size(); ++i) {
        Component* c = root.components_[i].get();
        if (c->loaded_) continue;
        c->loaded_ = true;
        if (c->type_->wantsPhysicsStep) enlist(kPhysicsStepList, c);
        if (c->type_->wantsFrame) enlist(kFrameList, c);
        if (c->type_->wantsAfterFrame) enlist(kAfterFrameList, c);
        toStart_.push_back(c);
        if (auto* r = dynamic_cast<Renderer*>(c)) {
            renderers_.push_back(r);
            if (listensForVisibility(root)) enlist(kListeningList, r);
        }
        call(c, &Component::onLoad);
        if (!root.activeInHierarchy_) return;
    }
    for (size_t i = 0; i < root.children_.size(); ++i)
        if (Object* ch = root.children_[i].get())
            if (ch->activeSelf_) runLoadSteps(*ch);
}

void Engine::enlist(WalkedList which, Component* c) {
    c->listedAt_[which] = uint32_t(walkedLists_[which].size());
    walkedLists_[which].push_back(c);
}

void Engine::call(Component* c, void (Component::*cb)()) {
    runCallback(*c, [&] { (c->*cb)(); });
}

bool Engine::runsInside(const Object& o) const {
    for (const Component* c : running_)
        for (const Object* p = &c->object(); p; p = p->parent())
            if (p == &o) return true;
    return false;
}

namespace {
template <class Answers>
void dropKept(Answers& answers, const std::string& key) {
    auto it = answers.find(key);
    if (it != answers.end()) it->second.layout = 0;
}
}  // namespace

Object* Engine::find(const std::string& name) const {
    NameAnswer& answer = nameAnswers_[name];
    if (answer.layout == layout_) return answer.found;
    answer.found = nullptr;
    for (const ObjectRef& r : roots_) {
        if (Object* o = r.get())
            o->visit(false, [&](const Object& x) {
                if (x.name_ == name) answer.found = const_cast<Object*>(&x);
                return answer.found == nullptr;
            });
        if (answer.found) break;
    }
    answer.layout = layout_;
    return answer.found;
}

void Engine::namesChanged(const std::string& name) {
    dropKept(nameAnswers_, name);
}

void Engine::placesChanged(const Object& top) {
    // Only answers naming an object of this subtree can change: the others' order and activity stay.
    top.visit(true, [this](const Object& o) {
        tagsChanged(o.tag_);
        namesChanged(o.name_);
        return true;
    });
}

const std::vector<Object*>& Engine::findAllWithTag(const std::string& tag) const {
    TagAnswer& answer = tagAnswers_[tag];
    if (answer.layout == layout_) return answer.found;
    answer.found.clear();
    for (const ObjectRef& r : roots_)
        if (Object* o = r.get())
            o->visit(false, [&](const Object& x) {
                if (x.tag_ == tag) answer.found.push_back(const_cast<Object*>(&x));
                return true;
            });
    answer.layout = layout_;
    return answer.found;
}

void Engine::tagsChanged(const std::string& tag) {
    if (!tag.empty()) dropKept(tagAnswers_, tag);
}

std::vector<Object*> Engine::roots() const {
    std::vector<Object*> out;
    for (const ObjectRef& r : roots_)
        if (Object* o = r.get()) out.push_back(o);
    return out;
}

Object* Engine::templateById(const std::string& id) const {
    for (auto& [k, r] : templateIds_)
        if (k == id) return r.get();
    return nullptr;
}

Camera* Engine::mainCamera() const {
    // The last answer holds while it is still a live, enabled, active camera tagged "MainCamera".
    if (Camera* c = cameraCache_.get())
        if (c->enabled && c->object().activeInHierarchy() && c->object().tag() == "MainCamera") return c;
    cameraCache_ = nullptr;
    for (Object* o : findAllWithTag("MainCamera"))
        if (auto* c = o->getComponent<Camera>())
            if (c->enabled) {
                cameraCache_ = c;
                return c;
            }
    return nullptr;
}

Engine::View Engine::currentView() const {
    View v;
    v.camera = mainCamera();
    if (!v.camera) return v;
    v.camera->object().worldPose(&v.position, &v.rotation, nullptr);
    v.aspect = screen_.aspect();
    v.tanHalfFov = tan(v.camera->fieldOfView * 0.5f * kDeg2Rad);
    return v;
}

bool Engine::inView(const Renderer& r) const {
    const Object& o = r.object();
    if (!r.enabled || !o.activeInHierarchy()) return false;
    Vec3 p, s;
    o.rawWorldPlace(&p, &s);
    return inView(r, currentView(), p, s);
}

bool Engine::inView(const Renderer& r, const View& view, Vec3 p, Vec3 s) {
    const Camera* cam = view.camera;
    const Object& o = r.object();
    if (!cam || !r.enabled || !o.activeInHierarchy()) return false;
    float rad = r.boundsRadius * std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
    Vec3 v = view.rotation.inverse().rotate(p - view.position);
    float aspect = view.aspect;
    if (cam->orthographic) {
        float h = cam->orthographicSize;
        return std::fabs(v.y) <= h + rad && std::fabs(v.x) <= h * aspect + rad &&
               v.z >= cam->nearClip - rad && v.z <= cam->farClip + rad;
    }
    float tanV = view.tanHalfFov;
    return v.z >= cam->nearClip - rad && v.z <= cam->farClip + rad && std::fabs(v.y) <= v.z * tanV + rad &&
           std::fabs(v.x) <= v.z * tanV * aspect + rad;
}

void Engine::keepAcrossLoads(Object& o) {
    Object* root = &o;
    while (root->parent()) root = root->parent();
    root->persistent_ = true;
}

// --- Cloning ---------------------------------------------------------------------------------------

void Engine::CloneScratch::clear() {
    items.clear();
    stack.clear();
    copies.clear();
    objects.clear();
    components.clear();
    made.clear();
}

Object* Engine::cloneImpl(const Object& src, Object* parent, bool load) {
    CloneScratch s = std::move(cloneScratch_);
    s.clear();
    using Item = CloneScratch::Item;
    constexpr size_t npos = size_t(-1);

    // The source's objects, parents before children in depth-first order, listed before anything is
    // made: a copy placed inside its own source must not be copied again.
    s.stack.push_back({&src, npos, 1});
    int height = 0;
    while (!s.stack.empty()) {
        Item it = s.stack.back();
        s.stack.pop_back();
        s.items.push_back(it);
        height = std::max(height, it.level);
        const size_t at = s.items.size() - 1;
        for (size_t k = it.src->children_.size(); k-- > 0;)
            if (const Object* c = it.src->children_[k].get()) s.stack.push_back({c, at, it.level + 1});
    }
    // Refused before anything is made, so a refusal leaves no half-built copy.
    if ((parent ? parent->depth() : 0) + height > kMaxHierarchyDepth)
        throw std::logic_error("a copy of \"" + src.name + "\" would nest deeper than " +
                               std::to_string(kMaxHierarchyDepth) + " levels");

    // Pass 1: build the copy's hierarchy and components with their fields as they are.
    for (const Item& it : s.items) {
        const Object& so = *it.src;
        Object* p = it.parent == npos ? parent : s.copies[it.parent];
        Object* d = newObject(so.name, p, false);
        d->template_ = p ? p->template_ : false;
        d->setTag(so.tag_);
        d->layer = so.layer;
        d->activeSelf_ = so.activeSelf_;
        d->activeInHierarchy_ = (p ? p->activeInHierarchy_ : true) && so.activeSelf_;
        d->setLocalPosition(so.localPosition_);
        d->setLocalRotation(so.localRotation_);
        d->setLocalScale(so.localScale_);
        s.objects.push_back({&so, d});
        d->components_.reserve(so.components_.size());
        for (auto& sc : so.components_) {
            const TypeInfo& t = sc->type();
            auto dc = t.create();
            Component* raw = dc.get();
            // Every field is copied below. A scene load builds afresh (it allocates anyway) and leaves
            // the kept storage to what the scene makes while it runs.
            if (!staging_) reuseFieldStorage(t, *raw, *sc);
            raw->enabled = sc->enabled;
            for (const FieldInfo& f : t.fields) copyField(f, *raw, *sc);
            attachComponent(*d, std::move(dc), t);
            s.components.push_back({sc.get(), raw});
            s.made.push_back({raw, &t});
        }
        s.copies.push_back(d);
    }
    Object* root = s.copies.front();

    // Pass 2: references into the copied hierarchy now point at the copy's own objects.
    const std::less<const void*> before;
    auto byFirst = [&](const auto& a, const auto& b) { return before(a.first, b.first); };
    std::sort(s.objects.begin(), s.objects.end(), byFirst);
    std::sort(s.components.begin(), s.components.end(), byFirst);
    auto copyOf = [&](const auto& map, const auto* from) -> decltype(map.front().second) {
        auto it = std::lower_bound(map.begin(), map.end(), from,
                                   [&](const auto& e, const void* key) { return before(e.first, key); });
        return it != map.end() && it->first == from ? it->second : nullptr;
    };
    for (auto& [c, t] : s.made) {
        for (const FieldInfo& f : t->fields) {
            if (f.kind == FieldKind::Object) {
                auto& r = *static_cast<ObjectRef*>(f.access(*c));
                if (Object* to = copyOf(s.objects, r.get())) r = to;
            } else if (f.kind == FieldKind::ObjectList) {
                for (auto& r : *static_cast<ObjectList*>(f.access(*c)))
                    if (Object* to = copyOf(s.objects, r.get())) r = to;
            } else if (f.kind == FieldKind::Component) {
                auto& r = *static_cast<ComponentRefBase*>(f.access(*c));
                if (Component* to = copyOf(s.components, r.getBase())) r.setBase(to);
            }
        }
    }
    cloneScratch_ = std::move(s);
    if (load) runLoadSteps(*root);
    return root;
}

Object* Engine::clone(const Object& src, Vec3 position, Quat rotation, Object* parent) {
    Object* o = cloneImpl(src, parent, false);
    o->setPosition(position);
    o->setRotation(rotation);
    runLoadSteps(*o);
    return o;
}

Object* Engine::clone(const Object& src, Object* parent) {
    return cloneImpl(src, parent, true);
}

Object* Engine::cloneInert(const Object& src, Object* parent) {
    return cloneImpl(src, parent, false);
}

// --- Destruction -----------------------------------------------------------------------------------

void Engine::destroy(Object* o, float delay) {
    if (!o) return;
    if (delay > 0) {
        delayed_.push_back({time_.gameTime + delay, o->ref()});
        return;
    }
    if (o->destroyPending_) return;
    o->destroyPending_ = true;
    o->visit(true, [](const Object& x) {
        for (auto& c : x.components_) c->destroyPending_ = true;
        return true;
    });
    destroyQueue_.push_back(o->ref());
}

void Engine::destroy(Component* c) {
    if (!c || c->destroyPending_) return;
    c->destroyPending_ = true;
    componentDestroyQueue_.push_back(c);
}

void Engine::destroyNow(Object* o) {
    if (!o) return;
    // Freeing an object while a callback of it or of something under it runs would pull the floor
    // from under that callback, however deep the calls are nested: defer.
    if (runsInside(*o)) {
        destroy(o);
        return;
    }
    reallyDestroy(o);
}

void Engine::reallyDestroy(Component* c) {
    Object& o = *c->owner_;
    // From the back: an object's teardown takes its components last first.
    auto it = std::find_if(o.components_.rbegin(), o.components_.rend(),
                           [c](const std::unique_ptr<Component>& p) { return p.get() == c; });
    if (it == o.components_.rend()) return;
    detail::componentPool().remove(c->slot_);
    for (int which = 0; which < kWalkedLists; ++which)
        if (c->listedAt_[which] != Component::kNotListed) {
            walkedLists_[which][c->listedAt_[which]] = nullptr;
            ++blankedInLists_;
        }
    std::unique_ptr<Component> keep = std::move(*it);  // delete after the vector is consistent
    o.components_.erase(std::next(it).base());
    keepFieldStorage(*keep->type_, *keep);
}

void Engine::freeTree(Object* o) {
    // The children go with their parent, so nobody needs to take them off its list one by one. By
    // index: the list is read afresh after each child.
    for (size_t i = 0; i < o->children_.size(); ++i)
        if (Object* c = o->children_[i].get()) freeTree(c);
    while (!o->components_.empty()) reallyDestroy(o->components_.back().get());
    tagsChanged(o->tag_);
    namesChanged(o->name_);
    o->leavePoses();
    detail::objectPool().remove(o->slot_);
    delete o;
}

void Engine::reallyDestroy(Object* o) {
    const ObjectRef r = o->ref();
    reallyDestroy(std::span<const ObjectRef>(&r, 1));
}

void Engine::reallyDestroy(std::span<const ObjectRef> objects) {
    if (objects.empty()) return;  // most frames end nothing
    // Freed first, then every list that held one of them is swept once: taking each object off its
    // list as it goes made tearing down a scene of n roots (or n siblings) cost n^2.
    std::vector<ObjectRef> parents = std::move(destroyParents_);
    parents.clear();
    bool roots = false;
    for (const ObjectRef& r : objects) {
        Object* o = r.get();
        if (!o) continue;  // already gone with an ancestor earlier in the list
        if (Object* p = o->parent())
            parents.push_back(p);
        else
            roots = true;
        freeTree(o);
    }
    auto dead = [](const ObjectRef& r) { return !r.get(); };
    std::sort(parents.begin(), parents.end(),
              [](const ObjectRef& a, const ObjectRef& b) { return a.key() < b.key(); });
    parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
    for (const ObjectRef& r : parents)
        if (Object* p = r.get()) std::erase_if(p->children_, dead);
    if (roots)
        for (auto* list : {&roots_, &templateRoots_, &stagedRoots_, &stagedTemplates_})
            std::erase_if(*list, dead);
    parents.clear();
    destroyParents_ = std::move(parents);
}

// --- Routines --------------------------------------------------------------------------------------

void Engine::startRoutine(Component& owner, float seconds, std::function<void()> fn) {
    routines_.push_back({time_.gameTime + std::max(0.0f, seconds), ++routineSeq_, &owner, std::move(fn)});
}

// --- The frame -------------------------------------------------------------------------------------
//
// One frame, in this order (nothing else in the engine restates it):
//   1. on-start steps of components loaded since the previous frame (and of those they create);
//   2. the calls that the Java side made on proxies since the previous frame, on any of its threads
//      (Java bridge), in the order it made them;
//   3. fixed physics steps of `physicsStep` seconds taken from an accumulator; each runs the
//      physics-step callbacks, then finds the trigger contacts that began and delivers them;
//   4. each-frame steps;
//   5. timed routines that have come due;
//   6. after-each-frame steps;
//   7. visibility changes of renderers against the main camera;
//   8. end of frame: queued destruction (components, then objects), delayed destruction that has come
//      due, then a requested scene load.
// Every walk goes over its component list as it was when the walk began, in the order the components
// loaded, and skips what was destroyed meanwhile; components loaded during a walk join the next frame.

// A crowd's components and objects are out of cache: a walk at place i of a list of n asks now for
// the component four steps on, and for the object of the one two steps on, whose component came meanwhile.
// Forced inline: left to the compiler, a 1,000-ship frame ran about a tenth slower.
[[gnu::always_inline]] static inline void lookAhead(const std::vector<Component*>& list, size_t i, size_t n) {
    if (i + 4 < n)
        if (const Component* a = list[i + 4]) __builtin_prefetch(a);
    if (i + 2 < n)
        if (const Component* b = list[i + 2]) __builtin_prefetch(&b->object());
}

template <class Fn>
void Engine::eachLive(const std::vector<Component*>& list, Fn&& fn) {
    size_t n = list.size();
    for (size_t i = 0; i < n; ++i) {
        lookAhead(list, i, n);
        Component* c = list[i];
        if (!c || !c->started_ || !c->enabled || !c->owner_->activeInHierarchy_) continue;
        fn(c);
    }
}

void Engine::frame(float dt) {
    time_.frameTime = dt;
    startPending();
    time_.gameTime += dt;
    javaBridge_->deliverPending(time_.gameTime, log_);

    time_.physicsAccumulator += dt;
    while (time_.physicsAccumulator + 1e-7 >= time_.physicsStep) {
        time_.physicsAccumulator -= time_.physicsStep;
        physicsStep();
    }

    eachLive(walkedLists_[kFrameList], [this](Component* c) { runCallback(*c, [c] { c->onFrame(); }); });

    // Routines due now, in the order they fell due.
    std::vector<Routine>& due = dueRoutines_;
    for (auto it = routines_.begin(); it != routines_.end();) {
        if (it->due <= time_.gameTime + 1e-9) {
            due.push_back(std::move(*it));
            it = routines_.erase(it);
        } else {
            ++it;
        }
    }
    std::sort(due.begin(), due.end(), [](const Routine& a, const Routine& b) {
        return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    });
    for (auto& r : due)
        if (Component* c = r.owner.get()) runCallback(*c, r.fn);
    due.clear();

    eachLive(walkedLists_[kAfterFrameList],
             [this](Component* c) { runCallback(*c, [c] { c->onAfterFrame(); }); });
    updateVisibility();
    endOfFrame();
}

void Engine::startPending() {
    // The lists are kept across frames: components that wait (disabled, or on an inactive object) are
    // looked at again every frame, and building fresh lists for them was a heap allocation a frame.
    startWaiting_.clear();
    while (!toStart_.empty()) {
        startBatch_.clear();
        startBatch_.swap(toStart_);
        for (auto& r : startBatch_) {
            Component* c = r.get();
            if (!c || c->started_) continue;
            if (!c->enabled || !c->owner_->activeInHierarchy_) {
                startWaiting_.push_back(r);
                continue;
            }
            c->started_ = true;
            call(c, &Component::onStart);
        }
    }
    toStart_.swap(startWaiting_);
}

void Engine::physicsStep() {
    input_.beginPhysicsStep();
    eachLive(walkedLists_[kPhysicsStepList],
             [this](Component* c) { runCallback(*c, [c] { c->onPhysicsStep(); }); });
    physics_.step(*this);
    input_.endPhysicsStep();
}

bool Engine::listensForVisibility(const Object& o) {
    for (auto& c : o.components_)
        if (c->type_->wantsVisibility) return true;
    return false;
}

void Engine::visibilityChanged(Renderer& r, bool visible) {
    r.visible_ = visible;
    Object& o = r.object();
    for (size_t k = 0; k < o.components_.size(); ++k) {
        Component* c = o.components_[k].get();
        if (!c->loaded_) continue;
        call(c, visible ? &Component::onBecameVisible : &Component::onBecameInvisible);
    }
}

void Engine::updateVisibility() {
    if (refilterListening_) {
        for (Component* c : walkedLists_[kListeningList])
            if (c) c->listedAt_[kListeningList] = Component::kNotListed;
        walkedLists_[kListeningList].clear();
        for (auto& r : renderers_)
            if (Renderer* x = r.get(); x && listensForVisibility(x->object())) enlist(kListeningList, x);
        refilterListening_ = false;
    }
    // The camera is taken once for the walk, and afresh after any visibility callback, which may move
    // things. The listening list is exact while refilterListening_ is clear: a listener only goes with
    // its object, or through the component queue, which sets it.
    bool fresh = false;
    View view;
    auto test = [&](Renderer* r) {
        Object& o = r->object();
        bool vis = false;
        if (r->enabled && o.activeInHierarchy()) {
            if (!fresh) {
                view = currentView();
                fresh = true;
            }
            Vec3 p, s;
            o.rawWorldPlace(&p, &s);
            vis = inView(*r, view, p, s);
        }
        if (vis != r->visible_) {
            visibilityChanged(*r, vis);
            fresh = false;
        }
    };
    const size_t all = renderers_.size();
    const std::vector<Component*>& listening = walkedLists_[kListeningList];
    const size_t n = listening.size();
    for (size_t i = 0; i < n; ++i) {
        lookAhead(listening, i, n);
        Renderer* r = static_cast<Renderer*>(listening[i]);
        if (!r) continue;
        test(r);
        if (!refilterListening_) continue;
        // A callback gave a loaded renderer a listener: the rest of this walk goes over every renderer
        // that was there when it began, from the one just tested on.
        size_t j = 0;
        while (j < all && renderers_[j].get() != r) ++j;
        for (++j; j < all; ++j)
            if (Renderer* rest = renderers_[j].get(); rest && listensForVisibility(rest->object()))
                test(rest);
        break;
    }
}

void Engine::endOfFrame() {
    // Queued destruction, components first, in one pass each: a destructor never queues more.
    // The queues swap with kept lists, so both keep their storage from frame to frame.
    componentsDestroying_.swap(componentDestroyQueue_);
    for (auto& r : componentsDestroying_)
        if (Component* c = r.get()) {
            // Its object stays: a renderer there may have lost its only listener.
            if (c->type_->wantsVisibility) refilterListening_ = true;
            reallyDestroy(c);
        }
    componentsDestroying_.clear();
    destroying_.swap(destroyQueue_);
    reallyDestroy(destroying_);
    destroying_.clear();
    std::erase_if(delayed_, [&](const Delayed& d) {
        if (d.due > time_.gameTime + 1e-9) return false;
        dueDestroy_.push_back(d.obj);
        return true;
    });
    reallyDestroy(dueDestroy_);
    dueDestroy_.clear();
    // Drop dead entries now and then so the walks stay short, and at once when a quarter of what the
    // lists hold has gone: a spawn culls most of a crowd's mounts and renderers, and their blanks would
    // be walked every frame until the next sweep.
    size_t listed = 0;
    for (const auto& list : walkedLists_) listed += list.size();
    if (++time_.frameCount % 64 == 0 || blankedInLists_ * 4 > listed) {
        auto dead = [](const auto& r) { return !r.get(); };
        for (int which = 0; which < kWalkedLists; ++which) {
            // Only the components after the first blank move, and only theirs are written: a crowd's
            // components are out of cache.
            std::vector<Component*>& list = walkedLists_[which];
            const auto first = std::find(list.begin(), list.end(), nullptr);
            if (first == list.end()) continue;
            const size_t from = size_t(first - list.begin());
            list.erase(std::remove(first, list.end(), nullptr), list.end());
            for (size_t k = from; k < list.size(); ++k) list[k]->listedAt_[which] = uint32_t(k);
        }
        blankedInLists_ = 0;
        renderers_.erase(std::remove_if(renderers_.begin(), renderers_.end(), dead), renderers_.end());
    }
    input_.endFrame();
    if (!pendingScene_.empty()) {
        std::string name = std::move(pendingScene_);
        pendingScene_.clear();
        try {
            loadSceneNow(name);
        } catch (const SceneError& e) {
            log_.write(e.what());
        }
    }
}

void Engine::loadScene(const std::string& name) {
    pendingScene_ = name;
}

void Engine::checkNoCallbackRuns(const char* what) const {
    // A load now would free the scene under the callback that asked for it.
    if (!running_.empty())
        throw std::logic_error(std::string(what) + " inside a callback (of " + running_.back()->typeName() +
                               " on \"" + running_.back()->object().name + "\"); use loadScene");
}

void Engine::clearScene() {
    std::vector<ObjectRef> going;
    for (const ObjectRef& r : roots_)
        if (Object* o = r.get(); o && !o->persistent_) going.push_back(r);
    going.insert(going.end(), templateRoots_.begin(), templateRoots_.end());
    reallyDestroy(going);
    detail::tidyBlocks();
    detail::objectPool().tidy();
    detail::componentPool().tidy();
    templateIds_.clear();
    // Destruction queued for what stays (objects kept across loads) still happens at the end of the
    // frame: dropping it would leave them marked as going and never destroyable again.
    std::erase_if(destroyQueue_, [](const ObjectRef& r) { return !r.get(); });
    std::erase_if(componentDestroyQueue_, [](const Ref<Component>& r) { return !r.get(); });
    std::erase_if(delayed_, [](const Delayed& d) { return !d.obj.get(); });
    std::erase_if(routines_, [](const Routine& r) { return !r.owner.get(); });
}

}  // namespace eng
