// The ad bridge: the static class `Pelo::Sdk`, whose every operation calls one static method of the
// SDK's Java class "com.pelo.mini_game.JSBridge", and the callback proxy `NativeCallback`, through which
// the Java side reports each result of a request. Results reach the handlers on the game thread (the
// Java bridge queues them for the frame loop).
//
// The operations take the engine's Java bridge (`engine().javaBridge()`), which is the engine's
// service rather than a process-wide object, so that tests and the desktop can put their own in place.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/java_bridge.h"

namespace Pelo {

// The result of an ad request, as the Java side reports it through "onResult".
enum class AdState : int32_t {
    ERROR = 0,  // reported by the bridge itself when not running on Android
    SUCC = 1,
    SHOW = 2,
    CLOSE = 3,
    CLICK = 4,
};

// The distribution channel, from "jumpLeisureSubject".
enum class Channel : int32_t {
    NO = 0,
    MI = 1,
    OPPO = 2,
};

// A request's handler; may be empty.
using AdCallback = std::function<void(AdState)>;

class Sdk {
public:
    Sdk() = delete;

    static constexpr const char* JavaClassName = "com.pelo.mini_game.JSBridge";

    static void showVideo(eng::JavaBridge& java, AdCallback callback);
    static void showBanner(eng::JavaBridge& java, AdCallback callback);
    static void showBanner(eng::JavaBridge& java);
    static void hideBanner(eng::JavaBridge& java);
    // On the OPPO channel no interstitial is requested and the handler gets `SUCC` at once.
    static void showInter(eng::JavaBridge& java, AdCallback callback);
    static void showInter(eng::JavaBridge& java);
    static void hideInter(eng::JavaBridge& java);
    static void showInterVideo(eng::JavaBridge& java, AdCallback callback);
    static void showInterVideo(eng::JavaBridge& java);
    static void showPrivacy(eng::JavaBridge& java);
    static void showMoreGame(eng::JavaBridge& java);
    static void clickBtnToAd(eng::JavaBridge& java);
    // Asked anew on every call; `NO` off Android and for any code but 1 and 2.
    static Channel getChannel(eng::JavaBridge& java);

private:
    // The pattern of every show request: off Android `ERROR` inside the call, else a new proxy
    // holding the handler passed to the Java method `method`.
    static void show(eng::JavaBridge& java, const char* method, AdCallback callback);
    // A Java method without arguments, on Android only.
    static void call(eng::JavaBridge& java, const char* method);
};

}  // namespace Pelo

// The callback proxy: a Java object implementing "com.pelo.Interface.NativeCallback", made anew for
// every request. The Java side keeps it as long as it wants to report results.
class NativeCallback : public eng::JavaProxy {
public:
    static constexpr const char* JavaInterfaceName = "com.pelo.Interface.NativeCallback";

    NativeCallback() : eng::JavaProxy(JavaInterfaceName) {}

    // The game's handler for this request's results.
    Pelo::AdCallback callbackAction;

    void setListener(Pelo::AdCallback callback) { callbackAction = std::move(callback); }
    // Codes 0 to 4 reach the handler as their `AdState`; any other code is ignored.
    void onResult(int adState);

    // "onResult" with one int; anything else the Java side might call is ignored.
    void invoke(const std::string& method, const eng::JavaArgs& args) override;
};
