/*
 * Checks both directions of the ad bridge: which Java calls a request makes, and how a result code
 * comes back to the game's handler. A shared table of operations is walked twice, once with
 * Android off, where no call may reach Java, and once with it on, where the test plays the Java
 * side by invoking the proxy it was handed. The remaining tests cover proxies of separate
 * requests, channel codes, the OPPO shortcut and the callback object by itself. Each test or loop
 * pass builds a fresh fake or callback, so recorded calls and results start empty.
 */
#include "services/ad_bridge.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "support/fake_java.h"

using Pelo::AdState;
using Pelo::Channel;
using Pelo::Sdk;

namespace {

// Every operation of the bridge, with and without a handler where it has both forms.
struct Op {
    // Labels the failing entry in the trace. Names ending in "()" are the forms called without a
    // handler.
    const char* name;
    std::function<void(eng::JavaBridge&, Pelo::AdCallback)> run;  // ignores the handler if it takes none
    bool takesHandler;
    // Compared as an ordered list. showInter has two entries because it asks for the channel first
    // and requests the ad only afterwards.
    std::vector<std::string> javaMethods;  // on Android, on a channel other than OPPO
    // Separate from takesHandler: showBanner() takes no handler but still hands Java a proxy,
    // while hideBanner passes no argument at all.
    bool passesProxy;
};

// The table is built on first use and shared by the tests. Entries whose lambda leaves the second
// parameter unnamed drop the handler, which is why those tests expect no result from them.
const std::vector<Op>& allOps() {
    static const std::vector<Op> ops = {
        {"showVideo", [](auto& j, auto cb) { Sdk::showVideo(j, cb); }, true, {"showVideo"}, true},
        {"showBanner", [](auto& j, auto cb) { Sdk::showBanner(j, cb); }, true, {"showBanner"}, true},
        {"showBanner()", [](auto& j, auto) { Sdk::showBanner(j); }, false, {"showBanner"}, true},
        {"hideBanner", [](auto& j, auto) { Sdk::hideBanner(j); }, false, {"hideBanner"}, false},
        {"showInter",
         [](auto& j, auto cb) { Sdk::showInter(j, cb); },
         true,
         {"jumpLeisureSubject", "showInter"},
         true},
        {"showInter()",
         [](auto& j, auto) { Sdk::showInter(j); },
         false,
         {"jumpLeisureSubject", "showInter"},
         true},
        {"hideInter", [](auto& j, auto) { Sdk::hideInter(j); }, false, {"hideInter"}, false},
        {"showInterVideo",
         [](auto& j, auto cb) { Sdk::showInterVideo(j, cb); },
         true,
         {"showInterVideo"},
         true},
        {"showInterVideo()", [](auto& j, auto) { Sdk::showInterVideo(j); }, false, {"showInterVideo"}, true},
        {"showPrivacy", [](auto& j, auto) { Sdk::showPrivacy(j); }, false, {"showPrivacy"}, false},
        {"showMoreGame", [](auto& j, auto) { Sdk::showMoreGame(j); }, false, {"jumpLeisureSubject"}, false},
        {"clickBtnToAd", [](auto& j, auto) { Sdk::clickBtnToAd(j); }, false, {"clickBtnToAd"}, false},
        {"getChannel", [](auto& j, auto) { Sdk::getChannel(j); }, false, {"jumpLeisureSubject"}, false},
    };
    return ops;
}

}  // namespace

TEST(Sdk, OffAndroidShowRequestsReportErrorInsideTheCallAndNothingReachesJava) {
    for (const Op& op : allOps()) {
        SCOPED_TRACE(op.name);
        FakeJava java;
        java.android = false;
        std::vector<AdState> got;
        op.run(java, [&](AdState s) { got.push_back(s); });
        // Checked straight after the call with nothing run in between, so ERROR must be delivered
        // before the request returns. Operations without a handler must leave the list empty.
        EXPECT_EQ(got, op.takesHandler ? std::vector<AdState>{AdState::ERROR} : std::vector<AdState>{});
        EXPECT_TRUE(java.calls.empty());
        // Stricter than having no calls: even looking up the Java class is not allowed off
        // Android.
        EXPECT_TRUE(java.classLookups.empty());
    }
    FakeJava java;
    java.android = false;
    EXPECT_EQ(Sdk::getChannel(java), Channel::NO);
    Sdk::showVideo(java, nullptr);  // no handler: nothing to report to
}

TEST(Sdk, OnAndroidEachOperationCallsItsJavaMethodWithANewProxyHoldingTheHandler) {
    for (const Op& op : allOps()) {
        SCOPED_TRACE(op.name);
        FakeJava java;
        std::vector<AdState> got;
        op.run(java, [&](AdState s) { got.push_back(s); });
        EXPECT_EQ(java.methods(), op.javaMethods);
        for (const auto& c : java.calls) EXPECT_EQ(c.cls, "com.pelo.mini_game.JSBridge");
        EXPECT_TRUE(got.empty()) << "nothing is reported before the Java side reports";

        // The request itself is the last call. For showInter that is index 1, since index 0 is the
        // channel question, which carries no arguments.
        const size_t last = java.calls.size() - 1;
        auto proxy = java.proxyOf(last);
        ASSERT_EQ(java.calls[last].args.size(), op.passesProxy ? 1u : 0u);
        if (!op.passesProxy) continue;
        ASSERT_TRUE(proxy);
        EXPECT_EQ(proxy->javaInterface(), "com.pelo.Interface.NativeCallback");
        proxy->invoke("onResult", {int32_t{1}});
        // Code 1 arrives as SUCC where a handler was given. For the handler-less forms the proxy
        // must accept the same code and the list stays empty.
        EXPECT_EQ(got, op.takesHandler ? std::vector<AdState>{AdState::SUCC} : std::vector<AdState>{});
    }
}

// With a shared proxy, the second request's listener could take the place of the first. Reporting
// through proxy 1 must raise only the second counter.
TEST(Sdk, EveryRequestGetsItsOwnProxy) {
    FakeJava java;
    int first = 0, second = 0;
    Sdk::showVideo(java, [&](AdState) { ++first; });
    Sdk::showVideo(java, [&](AdState) { ++second; });
    ASSERT_EQ(java.calls.size(), 2u);
    ASSERT_NE(java.proxyOf(0), java.proxyOf(1));
    java.proxyOf(1)->invoke("onResult", {int32_t{2}});
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST(Sdk, ChannelFromTheJavaCode) {
    const std::vector<std::pair<int32_t, Channel>> cases = {
        {1, Channel::MI}, {2, Channel::OPPO}, {0, Channel::NO}, {7, Channel::NO}, {-1, Channel::NO}};
    for (auto [code, channel] : cases) {
        SCOPED_TRACE(code);
        FakeJava java;
        // The fake returns this number for the integer call. Codes 1 and 2 name a channel; 0, 7
        // and -1 all have to fall back to NO.
        java.intResults["jumpLeisureSubject"] = code;
        EXPECT_EQ(Sdk::getChannel(java), channel);
        ASSERT_EQ(java.calls.size(), 1u);
        EXPECT_TRUE(java.calls[0].wantsInt);
        EXPECT_TRUE(java.calls[0].args.empty());
    }
}

// Code 2 makes the channel OPPO, so the handler gets SUCC within the call and no showInter reaches
// Java. Two requests leave two channel questions, which shows that the answer is asked for again
// each time.
TEST(Sdk, OppoChannelAnswersInterstitialsWithSuccessAndRequestsNone) {
    FakeJava java;
    java.intResults["jumpLeisureSubject"] = 2;
    std::vector<AdState> got;
    Sdk::showInter(java, [&](AdState s) { got.push_back(s); });
    EXPECT_EQ(got, std::vector<AdState>{AdState::SUCC});
    Sdk::showInter(java);
    EXPECT_EQ(java.methods(), (std::vector<std::string>{"jumpLeisureSubject", "jumpLeisureSubject"}));
}

// An empty optional means the handler must not run at all. Code 4 gives CLICK, while 5, -1 and 1
// << 30 are dropped instead of being cast to a state.
TEST(NativeCallback, OnlyTheFiveKnownCodesReachTheHandler) {
    const std::vector<std::pair<int, std::optional<AdState>>> cases = {
        {0, AdState::ERROR}, {1, AdState::SUCC}, {2, AdState::SHOW}, {3, AdState::CLOSE},
        {4, AdState::CLICK}, {5, std::nullopt},  {-1, std::nullopt}, {1 << 30, std::nullopt}};
    for (auto [code, expected] : cases) {
        SCOPED_TRACE(code);
        NativeCallback cb;
        std::vector<AdState> got;
        cb.setListener([&](AdState s) { got.push_back(s); });
        cb.invoke("onResult", {int32_t(code)});
        EXPECT_EQ(got, expected ? std::vector<AdState>{*expected} : std::vector<AdState>{});
    }
}

TEST(NativeCallback, IgnoresCallsItDoesNotKnowAndHasNoHandlerAtFirst) {
    NativeCallback cb;
    cb.onResult(1);  // empty handler: nothing happens
    int calls = 0;
    cb.setListener([&](AdState) { ++calls; });
    // Four near misses in turn: a string instead of an integer, no argument, one argument too
    // many, and another method name. Each must be ignored without an error.
    cb.invoke("onResult", {std::string("1")});
    cb.invoke("onResult", {});
    cb.invoke("onResult", {int32_t{1}, int32_t{1}});
    cb.invoke("onClose", {int32_t{1}});
    EXPECT_EQ(calls, 0);
    // Clearing the listener must also hold for a valid code: the 1 sent next leaves the counter at
    // 0.
    cb.setListener(nullptr);
    cb.invoke("onResult", {int32_t{1}});
    EXPECT_EQ(calls, 0);
}
