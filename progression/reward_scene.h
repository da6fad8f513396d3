// The reward scene "Reward": shows the place and kills of the battle just ended, pays their gold into
// the profile and leads back to the menu or on to the next battle of the rotation.
#pragma once

#include <cstdint>

#include "platform/engine.h"
#include "platform/registry.h"

// On an object of "Reward" that also carries the button sound (an audio source). No fields.
class RewardScene : public eng::Component {
public:
    static constexpr int32_t kWinReward = 160;
    // Gold for a place: 160 for a win (place 1 or less), 140 - 15 x place after it, never below the
    // 5 gold of place 9: the formula alone would take gold away from place 10 on.
    static int32_t Reward(int32_t place);

    static void describe(eng::TypeBuilder<RewardScene>& b);
    void onStart() override;

    void ButtonMainMenu();
    void ButtonNext();

private:
    void playSound();
};
