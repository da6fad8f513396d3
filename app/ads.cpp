// --ads simulate: the desktop plays the ad SDK's part (services/ad_simulator.h), so that a rewarded
// video can be watched, and its gold earned, without a phone.
#include <memory>

#include "app/runner.h"
#include "platform/java_bridge.h"
#include "services/ad_simulator.h"

namespace naval {

namespace {

void installAds(const std::string& mode, Runner& runner) {
    if (mode != "simulate") throw UsageError("--ads: expected \"simulate\", got \"" + mode + "\"");
    auto desktop = std::make_unique<eng::DesktopJavaBridge>();
    Pelo::SimulatedSdk::install(*desktop);
    runner.setJavaBridge(std::move(desktop));
}

const bool registered = [] {
    addExtraFlag(
        {"--ads", true, "simulate: the desktop shows ads as the phone's SDK would (3 s videos)", installAds});
    return true;
}();

}  // namespace

}  // namespace naval
