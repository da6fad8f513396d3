// The battle's camera and overlays: the camera that follows the player's ship, the arrow that points
// at the ship's target, the pause panel, and two helpers that tie an object's life or position to an
// object above it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine.h"
#include "platform/registry.h"

// On the main camera: follows `hero` at a fixed world offset and eases the orthographic size.
class CameraMovement : public eng::Component {
public:
    float speed = 0;      // follow rate: each physics step covers physicsStep * speed of the remaining way
    eng::ObjectRef hero;  // the followed ship; the player's ship actor sets it on start
    float view = 0;       // target orthographic size (60 on start)
    bool doview = false;  // a size change is under way
    float correct = 0;    // signed rate of the size change; 1 means growing

    static void describe(eng::TypeBuilder<CameraMovement>& b);
    void onStart() override;
    void onPhysicsStep() override;

    // vec.x: the target orthographic size; vec.y: the rate (1 grows, anything else shrinks).
    void SetFieldView(eng::Vec2 vec);
};

// Placed under a ship: detaches itself and points at that ship's target; hidden while there is none.
class EnemyArrow : public eng::Component {
public:
    eng::ObjectRef heroObj;  // the ship the arrow belongs to

    static void describe(eng::TypeBuilder<EnemyArrow>& b);
    void onStart() override;
    void onFrame() override;
};

// The in-battle pause panel. The scene binds each button to ButtonPress with the button's own name.
class PrefabCanvas : public eng::Component {
public:
    eng::ObjectRef MenuPlane;  // the panel, kept inactive; opening clones it
    eng::ObjectRef menuPlane;  // the open copy

    static void describe(eng::TypeBuilder<PrefabCanvas>& b);
    void onStart() override;
    // "ButtonHome" opens the panel, "ButtonClose" closes it, "ButtonExit" leaves the battle.
    void ButtonPress(std::string str);
};

// Removes its object once the object three levels above it (at start) is gone; outside a battle
// scene it removes its object at once.
class DelParentNull : public eng::Component {
public:
    eng::ObjectRef prn;  // the watched ancestor

    static void describe(eng::TypeBuilder<DelParentNull>& b);
    void onStart() override;
    void onFrame() override;
};

// Detaches its object from the parent and keeps it at the parent's position while the parent lives.
class PosToPos : public eng::Component {
public:
    eng::ObjectRef prt;  // the followed former parent

    static void describe(eng::TypeBuilder<PosToPos>& b);
    void onStart() override;
    void onFrame() override;
};
