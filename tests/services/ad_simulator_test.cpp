// The desktop's simulated ad SDK (--ads simulate), driven through the game's bridge.
#include "services/ad_simulator.h"

#include <gtest/gtest.h>

#include "support/test_world.h"

using Pelo::AdState;
using Pelo::Sdk;

namespace {

// The bridge is declared before the world, so it is destroyed after it. The destructor body runs
// before either and detaches the bridge from the engine.
struct Simulated {
    eng::DesktopJavaBridge desktop;
    TestWorld w;
    std::vector<std::pair<double, AdState>> got;  // (game time, result)
    Simulated() {
        Pelo::SimulatedSdk::install(desktop);
        w.e().setJavaBridge(&desktop);
    }
    ~Simulated() { w.e().setJavaBridge(nullptr); }
    // The handler captures this, so it must not be called after the Simulated object is gone.
    Pelo::AdCallback record() {
        return [this](AdState s) { got.push_back({w.e().time().gameTime, s}); };
    }
};

}  // namespace

TEST(SimulatedSdk, AVideoShowsForThreeSecondsThenClosesAndSucceeds) {
    Simulated s;
    s.w.frames(6);
    const double pressed = s.w.e().time().gameTime;
    EXPECT_TRUE(s.desktop.isAndroid());
    Sdk::showVideo(s.desktop, s.record());
    EXPECT_TRUE(s.got.empty()) << "results come through the frame loop";
    s.w.run(5);
    const std::vector<AdState> order = {AdState::SHOW, AdState::CLOSE, AdState::SUCC};
    ASSERT_EQ(s.got.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(s.got[i].second, order[i]);
    EXPECT_LT(s.got[0].first - pressed, 0.05);
    EXPECT_NEAR(s.got[2].first - pressed, Pelo::SimulatedSdk::VideoSeconds, 0.05);
    // Exact equality is intended: both results carry the same game time because CLOSE and SUCC
    // arrive in the same frame.
    EXPECT_EQ(s.got[1].first, s.got[2].first);
    EXPECT_TRUE(s.w.e().log().contains("ads (simulated): showVideo, a video of 3 s"));
}

TEST(SimulatedSdk, TheOtherOperationsAnswerAsAPhoneWithoutAChannelWould) {
    Simulated s;
    Sdk::showBanner(s.desktop, s.record());
    Sdk::showInter(s.desktop, s.record());
    Sdk::hideBanner(s.desktop);
    EXPECT_EQ(Sdk::getChannel(s.desktop), Pelo::Channel::NO);
    // Four seconds outlast the three-second video, so its ending is included. The expected list is
    // then the banner's SHOW followed by the interstitial's SHOW, CLOSE and SUCC. The interstitial
    // is requested at all only because the channel is NO.
    s.w.run(4);
    std::vector<AdState> results;
    for (auto& [t, r] : s.got) results.push_back(r);
    EXPECT_EQ(results, (std::vector<AdState>{AdState::SHOW, AdState::SHOW, AdState::CLOSE, AdState::SUCC}));
    for (const char* line : {"ads (simulated): showBanner", "ads (simulated): jumpLeisureSubject",
                             "ads (simulated): showInter, a video of 3 s", "ads (simulated): hideBanner"})
        EXPECT_TRUE(s.w.e().log().contains(line)) << line;
}
