/*
 * Answers ad requests with timed reports instead of real ads. callStatic reports SHOW and enters a
 * video in playing_ with its end time; advance moves the clock and reports the videos that are
 * over.
 */
#include "services/ad_simulator.h"

#include <algorithm>

namespace Pelo {

void SimulatedSdk::install(eng::DesktopJavaBridge& desktop) {
    desktop.addStandIn(Sdk::JavaClassName, std::make_shared<SimulatedSdk>(desktop));
}

void SimulatedSdk::callStatic(const std::string& method, const eng::JavaArgs& args) {
    const auto* proxy = args.empty() ? nullptr : std::get_if<std::shared_ptr<eng::JavaProxy>>(&args[0]);
    // Stays null when the first argument is missing or no proxy; such a call is only logged.
    const std::shared_ptr<eng::JavaProxy> callback = proxy ? *proxy : nullptr;
    if (callback && (method == "showVideo" || method == "showInter" || method == "showInterVideo")) {
        bridge_.postLog("ads (simulated): " + method + ", a video of " + std::to_string(int(VideoSeconds)) +
                        " s");
        report(callback, AdState::SHOW);
        // now_ is the time of the last advance, so a request made at 10 ends at 13.
        playing_.push_back({now_ + VideoSeconds, callback});
    } else if (callback && method == "showBanner") {
        bridge_.postLog("ads (simulated): showBanner");
        report(callback, AdState::SHOW);
    } else {
        bridge_.postLog("ads (simulated): " + method);
    }
}

int32_t SimulatedSdk::callStaticInt(const std::string& method, const eng::JavaArgs& args) {
    callStatic(method, args);
    return 0;
}

// The 1e-9 tolerance lets a video due at 13 end on a frame whose added-up time falls just short of
// it.
void SimulatedSdk::advance(double gameTime) {
    now_ = gameTime;
    // In the order they began; a video that ends reports its closing, then its reward.
    auto over = std::stable_partition(playing_.begin(), playing_.end(),
                                      [&](const Playing& p) { return p.ends <= gameTime + 1e-9; });
    for (auto it = playing_.begin(); it != over; ++it) {
        bridge_.postLog("ads (simulated): the video is over");
        report(it->callback, AdState::CLOSE);
        report(it->callback, AdState::SUCC);
    }
    // Removes just the finished videos, which the partition moved to the front.
    playing_.erase(playing_.begin(), over);
}

void SimulatedSdk::report(const std::shared_ptr<eng::JavaProxy>& callback, AdState state) {
    bridge_.post(callback, "onResult", {int32_t(state)});
}

}  // namespace Pelo
