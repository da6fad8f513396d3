/*
 * Turns each ad operation into a call of a static Java method and brings the results back as
 * AdState values. Requests that take a handler pass through show, which wraps it in a new
 * NativeCallback; the rest use call. Results return through invoke, which checks the method name
 * and argument, and onResult, which checks the code before running the handler.
 */
#include "services/ad_bridge.h"

namespace Pelo {

void Sdk::show(eng::JavaBridge& java, const char* method, AdCallback callback) {
    if (!java.isAndroid()) {
        if (callback) callback(AdState::ERROR);
        return;
    }
    auto proxy = std::make_shared<NativeCallback>();
    proxy->setListener(std::move(callback));
    if (auto cls = java.findClass(JavaClassName)) cls->callStatic(method, {std::move(proxy)});
}

void Sdk::call(eng::JavaBridge& java, const char* method) {
    if (!java.isAndroid()) return;
    if (auto cls = java.findClass(JavaClassName)) cls->callStatic(method, {});
}

void Sdk::showVideo(eng::JavaBridge& java, AdCallback callback) {
    show(java, "showVideo", std::move(callback));
}
void Sdk::showBanner(eng::JavaBridge& java, AdCallback callback) {
    show(java, "showBanner", std::move(callback));
}
void Sdk::showBanner(eng::JavaBridge& java) {
    // A null handler is allowed: the request is still made, and onResult drops its results.
    showBanner(java, nullptr);
}
void Sdk::hideBanner(eng::JavaBridge& java) {
    call(java, "hideBanner");
}

void Sdk::showInter(eng::JavaBridge& java, AdCallback callback) {
    if (getChannel(java) == Channel::OPPO) {
        if (callback) callback(AdState::SUCC);
        return;
    }
    show(java, "showInter", std::move(callback));
}
void Sdk::showInter(eng::JavaBridge& java) {
    showInter(java, nullptr);
}
void Sdk::hideInter(eng::JavaBridge& java) {
    call(java, "hideInter");
}

void Sdk::showInterVideo(eng::JavaBridge& java, AdCallback callback) {
    show(java, "showInterVideo", std::move(callback));
}
void Sdk::showInterVideo(eng::JavaBridge& java) {
    showInterVideo(java, nullptr);
}
void Sdk::showPrivacy(eng::JavaBridge& java) {
    call(java, "showPrivacy");
}
void Sdk::showMoreGame(eng::JavaBridge& java) {
    call(java, "jumpLeisureSubject");
}
void Sdk::clickBtnToAd(eng::JavaBridge& java) {
    call(java, "clickBtnToAd");
}

Channel Sdk::getChannel(eng::JavaBridge& java) {
    if (!java.isAndroid()) return Channel::NO;
    auto cls = java.findClass(JavaClassName);
    // Without the Java class the code counts as 0, which ends as NO below.
    int32_t r = cls ? cls->callStaticInt("jumpLeisureSubject", {}) : 0;
    if (r == 1) return Channel::MI;
    if (r == 2) return Channel::OPPO;
    return Channel::NO;
}

}  // namespace Pelo

void NativeCallback::onResult(int adState) {
    if (!callbackAction) return;
    // Keeps handlers to the named states, so a code of 5 is dropped. A new AdState value needs
    // this bound raised as well.
    if (adState < 0 || adState > 4) return;
    callbackAction(static_cast<Pelo::AdState>(adState));
}

void NativeCallback::invoke(const std::string& method, const eng::JavaArgs& args) {
    if (method != "onResult" || args.size() != 1) return;
    // get_if gives null for another argument type, so a lone string, for instance, is ignored.
    if (const int32_t* code = std::get_if<int32_t>(&args[0])) onResult(*code);
}
