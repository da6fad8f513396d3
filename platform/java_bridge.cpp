#include "platform/java_bridge.h"

#include "platform/log.h"

namespace eng {

void JavaBridge::post(std::shared_ptr<JavaProxy> proxy, std::string method, JavaArgs args) {
    std::lock_guard lock(mutex_);
    calls_.push_back({std::move(proxy), std::move(method), std::move(args)});
}

void JavaBridge::postLog(std::string line) {
    std::lock_guard lock(mutex_);
    logLines_.push_back(std::move(line));
}

void JavaBridge::release(std::shared_ptr<JavaProxy> proxy) {
    std::lock_guard lock(mutex_);
    released_.push_back(std::move(proxy));
}

void JavaBridge::deliverPending(double gameTime, Log& log) {
    advance(gameTime);
    std::vector<Call> calls;
    std::vector<std::string> lines;
    std::vector<std::shared_ptr<JavaProxy>> released;
    {
        // The lock covers only the swap: a handler may call post, which would deadlock on this
        // mutex if it were still held.
        std::lock_guard lock(mutex_);
        calls.swap(calls_);
        lines.swap(logLines_);
        released.swap(released_);
    }
    for (std::string& line : lines) log.write(std::move(line));
    for (Call& c : calls) c.proxy->invoke(c.method, c.args);
    // `released` and the delivered calls drop their proxies here, on the game thread.
}

std::shared_ptr<JavaClass> DesktopJavaBridge::findClass(const std::string& name) {
    // With duplicate names, the first one added wins.
    for (auto& [n, standIn] : standIns_)
        if (n == name) return standIn;
    postLog("java: no class " + name + " on this desktop");
    return nullptr;
}

void DesktopJavaBridge::addStandIn(std::string name, std::shared_ptr<JavaStandIn> standIn) {
    standIns_.push_back({std::move(name), std::move(standIn)});
}

void DesktopJavaBridge::advance(double gameTime) {
    for (auto& [n, standIn] : standIns_) standIn->advance(gameTime);
}

}  // namespace eng
