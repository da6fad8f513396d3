// The tutorials: the battle tutorial of scene "0" (steer, sink the harmless enemy, then go on to
// battle "1"), the menu tutorial after the first real battle and the loading hint before a battle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/registry.h"

class TutorialManager : public eng::Component {
public:
    eng::ObjectRef STEP1;      // steering instruction; destroyed after the first steering input
    eng::ObjectRef STEP2;      // fighting instruction
    eng::ObjectRef STEP3;      // closing message
    eng::ObjectRef EnemyShip;  // the tutorial's enemy ship
    int32_t stage = 0;         // 0 not begun, 1 steering, 2 fighting, 3 closing, 4 ended
    float timer = 0;           // seconds spent in stage 3

    static void describe(eng::TypeBuilder<TutorialManager>& b);
    void onStart() override;
    void onFrame() override;

private:
    void report(const std::string& stepName);
    void playSound();
};

class MenuManager;

// The menu tutorial: after the first real battle it grants gold and leads the player to the ships
// panel and an upgrade window. Removes itself when it is not due.
class TutorialMenu : public eng::Component {
public:
    static constexpr int32_t kGrant = 300;       // gold granted once per profile
    static constexpr float kWindowDelay = 0.3f;  // an upgrade window counts only after this long in step 2

    eng::ObjectRef step1;      // hint of step 1 (open the ships panel)
    eng::ObjectRef step2;      // hint of step 2 (open an upgrade window)
    int32_t step = 0;          // 1 waiting for the ships panel, 2 waiting for the upgrade window
    float timer = 0;           // seconds spent in step 2
    eng::Ref<MenuManager> MM;  // the menu manager

    static void describe(eng::TypeBuilder<TutorialMenu>& b);
    void onStart() override;
    void onFrame() override;
};

// The loading hint: the menu's start clones it under the canvas and sets `level`; it shows one of
// its hints and loads that scene a moment later.
class MiniTutor : public eng::Component {
public:
    static constexpr float kDelay = 2.4f;  // seconds the hint is shown before the load

    std::vector<eng::ObjectRef> tutors;  // the hint panels, inactive in the template
    std::string level;                   // name of the scene to load
    float timer = 0;                     // seconds since the hint was created

    static void describe(eng::TypeBuilder<MiniTutor>& b);
    void onStart() override;
    void onFrame() override;

private:
    bool loading_ = false;  // the load was asked for (it happens at the end of that frame)
};
