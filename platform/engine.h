// The engine: owns the scene's objects and templates, runs the frame, loads scenes and holds the
// services (time, random numbers, input, physics, display, log, profile store, analytics, Java bridge).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/analytics.h"
#include "platform/component.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/java_bridge.h"
#include "platform/log.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/random.h"
#include "platform/store.h"

namespace eng {

// A scene file that cannot be used. The message names the file, the object and the field.
class SceneError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Time {
    float frameTime = 1.0f / 60.0f;  // the current frame's time step
    float physicsStep = 0.02f;       // fixed
    double gameTime = 0;             // seconds of game time since the engine started
    uint64_t frameCount = 0;
    double physicsAccumulator = 0;
};

struct EngineConfig {
    std::string scenesDir = "scenes";
    uint64_t seed = 1;
    ProfileStore* store = nullptr;         // required
    AnalyticsClient* analytics = nullptr;  // optional; a recording client is used when absent
    JavaBridge* javaBridge = nullptr;      // optional; the desktop bridge (not on Android) when absent
};

class Engine {
public:
    explicit Engine(EngineConfig config);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // --- Frame -------------------------------------------------------------------------------------
    void frame(float dt);

    // --- Scenes ------------------------------------------------------------------------------------
    // Loads at the end of the current frame. An unknown name or bad file is logged and the current
    // scene stays (the game never half-loads).
    void loadScene(const std::string& name);
    // Loads now (boot and tests); throws SceneError on a bad file.
    void loadSceneNow(const std::string& name);
    // Loads a scene from JSON text (tests); `fileLabel` names it in error messages.
    void loadSceneFromText(const std::string& name, const std::string& json, const std::string& fileLabel);
    const std::string& sceneName() const { return sceneName_; }
    std::string bootScene() const;  // from scenes/build.json
    const std::string& scenesDir() const { return config_.scenesDir; }
    // Keeps the object (a root) alive across scene loads.
    void keepAcrossLoads(Object& o);

    // --- Objects -----------------------------------------------------------------------------------
    Object* createObject(const std::string& name, Object* parent = nullptr);
    Object* createTemplate(const std::string& name, Object* parent = nullptr);
    // First active object of that name, in the scene's order (the roots in creation order, each depth
    // first). The answer is kept like findAllWithTag's.
    Object* find(const std::string& name) const;
    // Every active object with that tag, in the scene's order. The answer is kept by the engine: it
    // stays valid until the next call for the same tag or any change of the scene; copy it to keep it
    // across changes.
    const std::vector<Object*>& findAllWithTag(const std::string& tag) const;
    template <class T>
    T* findComponent() const {
        for (Object* r : roots())
            if (T* t = r->getComponentInChildren<T>()) return t;
        return nullptr;
    }
    // A template of the loaded scene by its id in the scene file (tests and tools).
    Object* templateById(const std::string& id) const;
    // Deep copy of src (a template or a live object) with every component and field; references
    // pointing inside the copied hierarchy are remapped to the copy. On-load steps run inside.
    Object* clone(const Object& src, Vec3 position, Quat rotation, Object* parent = nullptr);
    Object* clone(const Object& src, Object* parent = nullptr);
    // The same without running on-load steps (the scene loader builds before it commits).
    Object* cloneInert(const Object& src, Object* parent);
    // Takes effect at the end of the frame (or after `delay` seconds of game time).
    void destroy(Object* o, float delay = 0);
    void destroy(Component* c);
    // Takes effect at once (used where a step must see the object gone immediately), unless a callback
    // of the object or of something under it is running: then it waits for the end of the frame.
    void destroyNow(Object* o);
    std::vector<Object*> roots() const;

    // --- Timed routines ----------------------------------------------------------------------------
    // Runs fn after `seconds` of game time, unless the owner is destroyed first.
    void startRoutine(Component& owner, float seconds, std::function<void()> fn);

    // --- Services ----------------------------------------------------------------------------------
    Time& time() { return time_; }
    Random& random() { return random_; }
    Input& input() { return input_; }
    Physics& physics() { return physics_; }
    Log& log() { return log_; }
    ProfileStore& store() { return *config_.store; }
    AnalyticsClient& analytics() { return *analytics_; }
    void setAnalytics(AnalyticsClient* a) { analytics_ = a ? a : ownAnalytics_.get(); }
    JavaBridge& javaBridge() { return *javaBridge_; }
    void setJavaBridge(JavaBridge* b) { javaBridge_ = b ? b : &ownJavaBridge_; }
    Screen& screen() { return screen_; }
    const Screen& screen() const { return screen_; }
    float listenerVolume = 1;  // global audio volume, 0..1
    // The enabled camera on an active object tagged "MainCamera".
    Camera* mainCamera() const;
    // Whether the main camera sees the renderer (its bounds sphere inside the view).
    bool inView(const Renderer& r) const;

    // Runs one callback of c. Frame steps, trigger deliveries, button operations and timed routines all
    // come through here, so "is a callback of this object running" has one answer (destroyNow).
    template <class Fn>
    void runCallback(Component& c, Fn&& fn) {
        running_.push_back(&c);
        struct Pop {
            std::vector<Component*>& stack;
            ~Pop() { stack.pop_back(); }
        } pop{running_};
        fn();
    }

    // Internal, for the scene loader.
    void attachComponent(Object& o, std::unique_ptr<Component> c, const TypeInfo& t);
    void runLoadSteps(Object& o);
    void registerTemplateId(const std::string& id, Object* o) { templateIds_.push_back({id, o}); }

private:
    friend class Object;
    Object* newObject(const std::string& name, Object* parent, bool isTemplate);
    void startPending();
    void physicsStep();
    void updateVisibility();
    void visibilityChanged(Renderer& r, bool visible);  // tells the renderer's object's components
    // The main camera as the view test needs it, taken once for many renderers.
    struct View {
        const Camera* camera = nullptr;
        Vec3 position;
        Quat rotation;
        float aspect = 1;
        float tanHalfFov = 0;
    };
    View currentView() const;
    // `position` and `scale`: the renderer's object's raw world place (Object::rawWorldPlace).
    static bool inView(const Renderer& r, const View& view, Vec3 position, Vec3 scale);
    void endOfFrame();
    void reallyDestroy(Object* o);
    void reallyDestroy(std::span<const ObjectRef> objects);
    void freeTree(Object* o);  // leaves a dead handle in its parent's or the root list
    void reallyDestroy(Component* c);
    void checkNoCallbackRuns(const char* what) const;
    void clearScene();
    Object* cloneImpl(const Object& src, Object* parent, bool load);
    // cloneImpl's working lists, kept for their storage (a clone leaves them before any on-load step
    // runs, so a clone inside one gets empty lists of its own).
    struct CloneScratch {
        struct Item {
            const Object* src;
            size_t parent;  // index in items; npos for the copy's root
            int level;      // 1 for the copy's root
        };
        std::vector<Item> items, stack;
        std::vector<Object*> copies;
        std::vector<std::pair<const Object*, Object*>> objects;  // source to copy
        std::vector<std::pair<const Component*, Component*>> components;
        std::vector<std::pair<Component*, const TypeInfo*>> made;
        void clear();
    };
    CloneScratch cloneScratch_;
    template <class Fn>
    void eachLive(const std::vector<Component*>& list, Fn&& fn);
    void call(Component* c, void (Component::*cb)());
    friend class SceneBuilder;
    friend class Physics;
    bool staging_ = false;  // objects made now stay out of the scene until the loader commits
    std::vector<ObjectRef> stagedRoots_;
    std::vector<ObjectRef> stagedTemplates_;

    EngineConfig config_;
    std::unique_ptr<AnalyticsClient> ownAnalytics_;
    AnalyticsClient* analytics_ = nullptr;
    DesktopJavaBridge ownJavaBridge_;
    JavaBridge* javaBridge_ = nullptr;
    Time time_;
    Random random_;
    Input input_;
    Physics physics_;
    Log log_;
    Screen screen_;
    std::string sceneName_;
    std::string pendingScene_;

    std::vector<ObjectRef> roots_;  // live scene roots, in creation order
    std::vector<ObjectRef> templateRoots_;
    std::vector<std::pair<std::string, ObjectRef>> templateIds_;
    // Loaded components whose type has that step, in load order (a type's steps never change, so each
    // walk visits only components that would do something), and the loaded renderers whose object had
    // a visibility listener when they loaded: only they can need the view test. A listener added
    // beside an already loaded renderer asks for that list to be filtered afresh from renderers_
    // before the next test. Plain pointers, blanked when a component ends (Component::listedAt_): a
    // crowd's frame would otherwise look every one up by its handle.
    enum WalkedList { kPhysicsStepList, kFrameList, kAfterFrameList, kListeningList, kWalkedLists };
    std::vector<Component*> walkedLists_[kWalkedLists];
    size_t blankedInLists_ = 0;  // entries blanked since the lists were last swept
    void enlist(WalkedList which, Component* c);
    std::vector<Ref<Component>> toStart_;
    std::vector<Ref<Component>> startBatch_, startWaiting_;  // startPending's lists, kept for their storage
    std::vector<Ref<Renderer>> renderers_;
    bool refilterListening_ = false;
    static bool listensForVisibility(const Object& o);
    // The components whose callbacks run now, innermost last (a callback may press a button, which
    // runs another).
    std::vector<Component*> running_;
    bool runsInside(const Object& o) const;
    // Each tag's last answer of findAllWithTag, kept while it holds: a change of that tag on any object
    // (or a tagged object's end) drops it, and so does a change of activity or parenting of an object
    // with that tag or above one (placesChanged), or a new scene (`layout_`). Creating untagged objects
    // keeps it, so spawning many ships whose starts each look up a tag costs one walk, not one walk per
    // ship, and a crowd's shots and effects coming and going do not send every lookup over the scene.
    struct TagAnswer {
        std::vector<Object*> found;
        uint64_t layout = 0;  // 0: none
    };
    mutable std::unordered_map<std::string, TagAnswer> tagAnswers_;
    uint64_t layout_ = 1;
    void tagsChanged(const std::string& tag);
    // Each name's last answer of find, kept by the same rule: a change of that name on any object (an
    // object made or ended with it included) drops it, and so do placesChanged and a new scene.
    struct NameAnswer {
        Object* found = nullptr;
        uint64_t layout = 0;  // 0: none
    };
    mutable std::unordered_map<std::string, NameAnswer> nameAnswers_;
    void namesChanged(const std::string& name);
    // The activity or the parent of `top` changes: what its subtree's tags and names find may change.
    void placesChanged(const Object& top);
    mutable Ref<Camera> cameraCache_;
    std::vector<ObjectRef> destroyQueue_;
    std::vector<Ref<Component>> componentDestroyQueue_;
    // The end of frame's lists, swapped with the queues above and kept for their storage.
    std::vector<ObjectRef> destroying_, dueDestroy_, destroyParents_;
    std::vector<Ref<Component>> componentsDestroying_;
    struct Delayed {
        double due;
        ObjectRef obj;
    };
    std::vector<Delayed> delayed_;
    struct Routine {
        double due;
        uint64_t seq;
        Ref<Component> owner;
        std::function<void()> fn;
    };
    std::vector<Routine> routines_;
    std::vector<Routine> dueRoutines_;  // the frame's, kept for its storage
    uint64_t routineSeq_ = 0;
};

}  // namespace eng
