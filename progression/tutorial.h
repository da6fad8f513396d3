// The battle tutorial of scene "0": steer, sink the harmless enemy, then go on to battle "1".
#pragma once

#include <cstdint>
#include <string>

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
