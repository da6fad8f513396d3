#include "battle/camera_overlays.h"

#include "battle/controll.h"
#include "battle/game_manager.h"

using eng::Object;
using eng::Vec3;

namespace {

// Where the camera sits relative to the followed ship.
constexpr Vec3 kCameraOffset{0, 78, -51.5f};
// Where the arrow waits while its ship has no target: far above the sea, out of view.
constexpr Vec3 kHiddenArrow{0, 999, 0};
// Orthographic size units per second at a rate of 1.
constexpr float kViewRate = 7;

}  // namespace

// --- CameraMovement --------------------------------------------------------------------------------

void CameraMovement::describe(eng::TypeBuilder<CameraMovement>& b) {
    b.field("speed", &CameraMovement::speed)
        .field("hero", &CameraMovement::hero)
        .field("view", &CameraMovement::view)
        .field("doview", &CameraMovement::doview)
        .field("correct", &CameraMovement::correct);
}

void CameraMovement::onStart() {
    view = 60;
}

void CameraMovement::onPhysicsStep() {
    float step = engine().time().physicsStep;
    if (Object* h = hero.get()) {
        float f = eng::clampf(step * speed, 0, 1);
        object().setPosition(Vec3::lerp(object().position(), h->position() + kCameraOffset, f));
    }
    if (!doview) return;
    eng::Camera* cam = engine().mainCamera();
    if (!cam) return;
    // The direction is taken from the rate's sign: a rate other than 1 that grows the size would
    // otherwise never meet its stop test and grow for ever. A rate of 0 cannot ease: take the size at once.
    cam->orthographicSize += step * correct * kViewRate;
    bool passed = correct > 0   ? cam->orthographicSize > view
                  : correct < 0 ? cam->orthographicSize < view
                                : true;
    if (passed) {
        cam->orthographicSize = view;
        doview = false;
    }
}

void CameraMovement::SetFieldView(eng::Vec2 vec) {
    view = vec.x;
    correct = vec.y;
    doview = true;
}

REGISTER_COMPONENT(CameraMovement);

// --- EnemyArrow ------------------------------------------------------------------------------------

void EnemyArrow::describe(eng::TypeBuilder<EnemyArrow>& b) {
    b.field("heroObj", &EnemyArrow::heroObj);
}

void EnemyArrow::onStart() {
    heroObj = object().parent();
    object().setParent(nullptr);
    // Only the player's ship keeps its arrow.
    if (Object* h = heroObj.get())
        if (auto* c = h->getComponent<Controll>(); c && c->Bot) engine().destroy(&object());
}

void EnemyArrow::onFrame() {
    Object* h = heroObj.get();
    Controll* ship = h ? h->getComponent<Controll>() : nullptr;
    if (!ship) {
        engine().destroy(&object());
        return;
    }
    Object* target = ship->targetPlayer.get();
    if (!target) {
        object().setPosition(kHiddenArrow);
        return;
    }
    object().setPosition(h->position());
    Vec3 me = object().position();
    Vec3 to = target->position();
    float goal = eng::headingOf(to.x - me.x, to.z - me.z);
    // A factor of 11 clamps to 1: the arrow points straight at the target every frame.
    float yaw = eng::turnToward(object().eulerAngles().y, goal, 11);
    object().setEulerAngles({0, yaw, 0});
}

REGISTER_COMPONENT(EnemyArrow);

// --- PrefabCanvas ----------------------------------------------------------------------------------

void PrefabCanvas::describe(eng::TypeBuilder<PrefabCanvas>& b) {
    b.field("MenuPlane", &PrefabCanvas::MenuPlane)
        .field("menuPlane", &PrefabCanvas::menuPlane)
        .op("ButtonPress", &PrefabCanvas::ButtonPress);
}

void PrefabCanvas::onStart() {
    if (Object* p = MenuPlane.get()) p->setActive(false);
}

void PrefabCanvas::ButtonPress(std::string str) {
    if (str == "ButtonHome") {
        Object* plane = MenuPlane.get();
        if (!plane) {
            engine().log().write("PrefabCanvas: no MenuPlane to open");
        } else {
            // A copy left open by an earlier press could never be closed again: replace it.
            if (Object* open = menuPlane.get()) engine().destroy(open);
            plane->setActive(true);
            Object* copy = engine().clone(*plane, plane->position(), plane->rotation(), object().parent());
            copy->setLocalPosition(plane->localPosition());
            copy->setLocalScale(plane->localScale());
            copy->setActive(true);
            menuPlane = copy;
            plane->setActive(false);
        }
    }
    if (str == "ButtonClose") {
        if (Object* plane = MenuPlane.get()) plane->setActive(false);
        if (Object* open = menuPlane.get()) engine().destroy(open);
        menuPlane = nullptr;
    }
    if (str == "ButtonExit") {
        // The match manager ends the battle once its end timer passes 2.5 s; the tutorial's ignores it.
        GameManager* gm = GameManager::Find(engine());
        if (!gm) {
            engine().log().write("PrefabCanvas: no GameManager to leave the battle");
            return;
        }
        gm->leave = 1;
        gm->timerEnd = 2.51f;
    }
}

REGISTER_COMPONENT(PrefabCanvas);

// --- DelParentNull ---------------------------------------------------------------------------------

void DelParentNull::describe(eng::TypeBuilder<DelParentNull>& b) {
    b.field("prn", &DelParentNull::prn);
}

void DelParentNull::onStart() {
    GameManager* gm = GameManager::Find(engine());
    if (!gm || !gm->GameScene) {
        engine().destroy(&object());
        return;
    }
    Object* p = object().parent();
    for (int i = 1; i < 3 && p; ++i) p = p->parent();
    // Fewer than three levels above: nothing to wait for, and the first frame removes the object.
    prn = p;
}

void DelParentNull::onFrame() {
    if (!prn) engine().destroy(&object());
}

REGISTER_COMPONENT(DelParentNull);

// --- PosToPos --------------------------------------------------------------------------------------

void PosToPos::describe(eng::TypeBuilder<PosToPos>& b) {
    b.field("prt", &PosToPos::prt);
}

void PosToPos::onStart() {
    prt = object().parent();
    object().setParent(nullptr);
}

void PosToPos::onFrame() {
    Object* p = prt.get();
    if (!p) {
        engine().destroy(this);
        return;
    }
    object().setPosition(p->position());
}

REGISTER_COMPONENT(PosToPos);
