// The Java bridge on a web page. A class is the JavaScript object of that name in the page's
// `javaClasses` (for the ad SDK, `javaClasses["com.pelo.mini_game.JSBridge"]`); a static call calls its
// method of that name with the arguments as JavaScript values (an int a number, a String a string, a
// proxy an object). A proxy's JavaScript object calls the game back through any method name it is
// given (`callback.onResult(1)`); those calls queue and reach the game on its next frame's delivery,
// exactly as JNI's do from Java threads. The object lets go of the proxy when the page's garbage
// collector drops it (a FinalizationRegistry), or at once through its `release()`.
//
// The page is single-threaded: the SDK's callbacks run between frames, on the same thread as the game.
// One game per tab: the bridge that exists receives the page's calls.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/java_bridge.h"

namespace eng::web {

class WebJavaBridge : public JavaBridge {
public:
    WebJavaBridge();
    ~WebJavaBridge() override;
    WebJavaBridge(const WebJavaBridge&) = delete;
    WebJavaBridge& operator=(const WebJavaBridge&) = delete;

    // True when the page offers any class: a page without an SDK plays as the desktop does, adless.
    bool isAndroid() const override;
    std::shared_ptr<JavaClass> findClass(const std::string& name) override;

    // The page's side, through the exported functions below: a call on the proxy handed out as `id`.
    void fromPage(int id, std::string method, JavaArgs args);
    void releaseFromPage(int id);
    // Keeps the proxy while the page holds its object; the id the object carries.
    int handOut(std::shared_ptr<JavaProxy> proxy);
    size_t proxiesHeld() const { return proxies_.size(); }

private:
    std::map<int, std::shared_ptr<JavaProxy>> proxies_;
    int nextId_ = 1;
};

}  // namespace eng::web
