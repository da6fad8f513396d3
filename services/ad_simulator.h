// For development on the desktop: a stand-in for the SDK's Java class "com.pelo.mini_game.JSBridge"
// that plays a video for a few seconds of game time and reports what Android's SDK would, so that the
// rewarded flow can be played and scripted headless (`naval --ads simulate`).
#pragma once

#include <memory>
#include <vector>

#include "platform/java_bridge.h"
#include "services/ad_bridge.h"

namespace Pelo {

class SimulatedSdk : public eng::JavaStandIn {
public:
    static constexpr double VideoSeconds = 3;

    // Puts a simulated SDK on `desktop`, which then behaves as on Android.
    static void install(eng::DesktopJavaBridge& desktop);

    explicit SimulatedSdk(eng::JavaBridge& bridge) : bridge_(bridge) {}

    // "showVideo", "showInter", "showInterVideo": `SHOW` at once, then `CLOSE` and `SUCC` after
    // VideoSeconds. "showBanner": `SHOW`. "jumpLeisureSubject" answers 0 (no channel). The rest only log.
    void callStatic(const std::string& method, const eng::JavaArgs& args) override;
    int32_t callStaticInt(const std::string& method, const eng::JavaArgs& args) override;
    void advance(double gameTime) override;

private:
    struct Playing {
        double ends;
        std::shared_ptr<eng::JavaProxy> callback;
    };
    void report(const std::shared_ptr<eng::JavaProxy>& callback, AdState state);
    eng::JavaBridge& bridge_;
    double now_ = 0;
    std::vector<Playing> playing_;
};

}  // namespace Pelo
