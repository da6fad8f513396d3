// The menu's rewarded video, from the button press through the ad SDK's results to the gold, with the
// SDK's Java side written in the test.
#include <gtest/gtest.h>

#include <thread>

#include "menu_fixture.h"
#include "services/ad_bridge.h"
#include "support/fake_java.h"

using namespace menu_fixture;
using Pelo::AdState;

namespace {

struct Rewarded {
    FakeJava java;
    Menu m;
    Rewarded() { m.w.e().setJavaBridge(&java); }
    ~Rewarded() { m.w.e().setJavaBridge(nullptr); }
    // The proxy of the press `i`, as the SDK received it.
    std::shared_ptr<eng::JavaProxy> request(size_t i) {
        EXPECT_EQ(java.calls.at(i).method, "showVideo");
        return java.proxyOf(i);
    }
    // What the SDK reports, from a thread of its own as Android's may.
    void report(const std::shared_ptr<eng::JavaProxy>& p, std::vector<int32_t> codes) {
        std::thread([&] {
            for (int32_t c : codes) java.post(p, "onResult", {c});
        }).join();
    }
    std::string label() { return m.w.find("t_gold")->getComponent<eng::Text>()->text; }
};

}  // namespace

TEST(RewardedVideo, SuccessGrantsTheButtonsGoldOnceATenthOfASecondLater) {
    Rewarded r;
    const int before = r.m.gold();
    r.m.mm().SetGoidAds(50);
    auto video = r.request(0);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->javaInterface(), "com.pelo.Interface.NativeCallback");

    r.report(video, {int32_t(AdState::SHOW), int32_t(AdState::CLOSE), int32_t(AdState::SUCC)});
    r.m.w.frames(1);  // the results reach the game thread
    r.m.w.run(0.09f, 0.01f);
    EXPECT_EQ(r.m.gold(), before);
    r.m.w.run(0.02f, 0.01f);
    EXPECT_EQ(r.m.gold(), before + 50);
    EXPECT_EQ(r.label(), std::to_string(before + 50));

    // An SDK that reports the same success again does not pay the video again.
    r.report(video, {int32_t(AdState::SUCC), int32_t(AdState::SUCC)});
    r.m.w.run(0.5f);
    EXPECT_EQ(r.m.gold(), before + 50);
}

TEST(RewardedVideo, OnlySuccessGrants) {
    for (int32_t code : {0, 2, 3, 4, 5, -1}) {
        SCOPED_TRACE(code);
        Rewarded r;
        const int before = r.m.gold();
        r.m.mm().SetGoidAds(50);
        r.report(r.request(0), {code});
        r.m.w.run(0.5f);
        EXPECT_EQ(r.m.gold(), before);
    }
}

TEST(RewardedVideo, EachPressIsARequestOfItsOwn) {
    Rewarded r;
    const int before = r.m.gold();
    r.m.mm().SetGoidAds(50);
    r.m.mm().SetGoidAds(20);
    ASSERT_NE(r.request(0), r.request(1));
    r.report(r.request(1), {int32_t(AdState::SUCC)});
    r.m.w.run(0.5f);
    EXPECT_EQ(r.m.gold(), before + 20);
    r.report(r.request(0), {int32_t(AdState::SUCC)});
    r.m.w.run(0.5f);
    EXPECT_EQ(r.m.gold(), before + 70);
}

TEST(RewardedVideo, ZeroGoldOnlyRefreshesTheLabel) {
    Rewarded r;
    const int before = r.m.gold();
    r.m.mm().SetGoidAds(0);
    r.m.w.find("t_gold")->getComponent<eng::Text>()->text = "stale";
    r.report(r.request(0), {int32_t(AdState::SUCC)});
    r.m.w.run(0.5f);
    EXPECT_EQ(r.m.gold(), before);
    EXPECT_EQ(r.label(), std::to_string(before));
}

TEST(RewardedVideo, OffAndroidNothingIsShownOrGranted) {
    Menu m;  // the engine's own desktop bridge
    const int before = m.gold();
    m.mm().SetGoidAds(50);
    m.w.run(0.5f);
    EXPECT_EQ(m.gold(), before);
}

TEST(RewardedVideo, ASuccessAfterTheMenuIsLeftGrantsNothing) {
    for (bool beforeTheGrant : {false, true}) {
        SCOPED_TRACE(beforeTheGrant);
        Rewarded r;
        const int before = r.m.gold();
        r.m.mm().SetGoidAds(50);
        auto video = r.request(0);
        if (beforeTheGrant) {
            r.report(video, {int32_t(AdState::SUCC)});
            r.m.w.frames(1);  // the grant waits its 0.1 s
        }
        r.m.w.load(R"({"objects": [{"name": "Elsewhere"}]})", "0");
        if (!beforeTheGrant) r.report(video, {int32_t(AdState::SUCC)});
        r.m.w.run(0.5f);
        EXPECT_EQ(r.m.gold(), before);
    }
}
