/*
 * Carries calls both ways between the game and the JavaScript objects in globalThis.javaClasses.
 * Outward, PageClass gathers the arguments in Module.navalJavaArgs, and naval_js_call takes that
 * list and calls the method. Inward, a proxy's object gathers its arguments in fromPageArgs, and
 * naval_java_post hands them to the current bridge, which posts them to the proxy registered under
 * the object's id. Each direction has a single argument list, so begin, arguments and call must
 * follow in that order without another call mixed in.
 */
#include "platform/backends/web/web_java_bridge.h"

#include <emscripten.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace eng::web {

namespace {

// The exported C functions carry no object pointer and find the bridge here. While it is null,
// calls from the page are dropped.
WebJavaBridge* current = nullptr;
JavaArgs fromPageArgs;  // the arguments of the page's call being assembled

// clang-format off
EM_JS(int, naval_js_has_classes, (), {
    const c = globalThis.javaClasses;
    return c && typeof c === "object" && Object.keys(c).length > 0 ? 1 : 0;
});

// A function is accepted too, because a JavaScript class with static methods has the type
// "function".
EM_JS(int, naval_js_has_class, (const char* name), {
    const c = globalThis.javaClasses;
    const o = c ? c[UTF8ToString(name)] : undefined;
    return o && (typeof o === "object" || typeof o === "function") ? 1 : 0;
});

EM_JS(void, naval_js_arg_begin, (), {
    Module.navalJavaArgs = [];
});

EM_JS(void, naval_js_arg_int, (int v), {
    Module.navalJavaArgs.push(v);
});

EM_JS(void, naval_js_arg_string, (const char* s), {
    Module.navalJavaArgs.push(UTF8ToString(s));
});

// A proxy's JavaScript object: every method name but its own calls the game back with its arguments.
EM_JS(void, naval_js_arg_proxy, (int id, const char* iface), {
    if (!Module.navalJavaProxies) {
        // Without FinalizationRegistry, a proxy stays held until the page calls release() or the
        // bridge is destroyed.
        Module.navalJavaProxies = typeof FinalizationRegistry === "function"
            ? new FinalizationRegistry(function(pid) { Module._naval_java_release(pid); }) : null;
    }
    let released = false;
    const release = function() {
        if (released) return;
        released = true;
        // `own` is the token given at registration. Unregistering stops the collector from
        // releasing the same id a second time.
        if (Module.navalJavaProxies) Module.navalJavaProxies.unregister(own);
        Module._naval_java_release(id);
    };
    const own = { javaInterface: UTF8ToString(iface), release: release };
    const call = function(method, args) {
        // A late call fails in the page's own code instead of reaching the game with an id it has
        // let go.
        if (released) throw new Error("java: proxy " + own.javaInterface + " was released");
        Module._naval_java_args_begin();
        for (const a of args) {
            if (typeof a === "number" && Number.isInteger(a)) {
                // `| 0` wraps to 32 bits, so 4294967297 arrives as 1. Fractions, booleans and null
                // match neither branch and throw. The arguments gathered before a throw are
                // cleared by the next call's begin.
                Module._naval_java_arg_int(a | 0);
            } else if (typeof a === "string") {
                // lengthBytesUTF8 leaves out the terminating zero, hence the 1 added.
                const n = lengthBytesUTF8(a) + 1, p = _malloc(n);
                stringToUTF8(a, p, n);
                Module._naval_java_arg_string(p);
                _free(p);
            } else {
                throw new TypeError("java: " + own.javaInterface + "." + method +
                                    ": an argument must be an int or a string, got " + a);
            }
        }
        const n = lengthBytesUTF8(method) + 1, p = _malloc(n);
        stringToUTF8(method, p, n);
        Module._naval_java_post(id, p);
        _free(p);
    };
    const object = new Proxy(own, {
        get: function(target, prop) {
            // The object's own members win, so `release` and `javaInterface` cannot reach the game
            // as method names.
            if (prop in target) return target[prop];
            // With a `then` method the object would look like a promise, and an `await` on it
            // would call the game. JSON.stringify would do the same through `toJSON`.
            if (typeof prop !== "string" || prop === "then" || prop === "toJSON") return undefined;
            // Returns nothing to the page: the call is only queued, so no result exists yet.
            return function() { call(prop, Array.from(arguments)); };
        }
    });
    if (Module.navalJavaProxies) Module.navalJavaProxies.register(object, id, own);
    Module.navalJavaArgs.push(object);
});

// 0: called (an int result in *result); otherwise the reason is written into `error`.
EM_JS(int, naval_js_call, (const char* cls, const char* method, int* result, char* error, int errorSize), {
    const name = UTF8ToString(cls), m = UTF8ToString(method);
    const args = Module.navalJavaArgs || [];
    Module.navalJavaArgs = [];
    const say = function(text) { stringToUTF8(text, error, errorSize); return 1; };
    const o = globalThis.javaClasses ? globalThis.javaClasses[name] : undefined;
    if (!o) return say("no class " + name + " on this page");
    if (typeof o[m] !== "function") return say(name + " has no method " + m);
    try {
        const r = o[m].apply(o, args);
        // Numbers are cut to a 32-bit int (2.9 gives 2), true gives 1, and anything else,
        // undefined included, gives 0. HEAP32 is indexed in 4-byte words, so the byte address is
        // divided by 4.
        HEAP32[result >> 2] = typeof r === "number" ? (r | 0) : (r === true ? 1 : 0);
        return 0;
    } catch (e) {
        // Only the first line of the stack is kept, which usually holds the error's type and
        // message.
        return say(name + "." + m + " threw " + (e && e.stack ? String(e.stack).split("\n")[0] : String(e)));
    }
});
// clang-format on

class PageClass : public JavaClass {
public:
    PageClass(WebJavaBridge& bridge, std::string name) : bridge_(bridge), name_(std::move(name)) {}
    void callStatic(const std::string& method, const JavaArgs& args) override { call(method, args); }
    int32_t callStaticInt(const std::string& method, const JavaArgs& args) override {
        return call(method, args);
    }

private:
    int32_t call(const std::string& method, const JavaArgs& args) {
        naval_js_arg_begin();
        for (const JavaValue& v : args) {
            // A JavaValue holds one alternative, so at most one of these three tests pushes, and
            // the arguments keep their order.
            if (const int32_t* i = std::get_if<int32_t>(&v)) naval_js_arg_int(*i);
            if (const std::string* s = std::get_if<std::string>(&v)) naval_js_arg_string(s->c_str());
            if (const auto* p = std::get_if<std::shared_ptr<JavaProxy>>(&v))
                naval_js_arg_proxy(bridge_.handOut(*p), (*p)->javaInterface().c_str());
        }
        int result = 0;
        char error[512] = {};
        if (naval_js_call(name_.c_str(), method.c_str(), &result, error, int(sizeof error)) != 0) {
            // A failed call is logged and returns 0, which the caller cannot tell from a real
            // result of 0.
            bridge_.postLog(std::string("java: ") + error);
            return 0;
        }
        return result;
    }
    // A plain reference: a class object from findClass() must not be called after the bridge is
    // destroyed.
    WebJavaBridge& bridge_;
    std::string name_;
};

}  // namespace

WebJavaBridge::WebJavaBridge() {
    // Thrown before `current` is changed, so the bridge that exists keeps receiving the page's
    // calls.
    if (current) throw std::logic_error("one game per page: a Java bridge exists already");
    current = this;
}

WebJavaBridge::~WebJavaBridge() {
    if (current == this) current = nullptr;
}

bool WebJavaBridge::isAndroid() const {
    return naval_js_has_classes() != 0;
}

std::shared_ptr<JavaClass> WebJavaBridge::findClass(const std::string& name) {
    if (!naval_js_has_class(name.c_str())) {
        postLog("java: no class " + name + " on this page");
        return nullptr;
    }
    return std::make_shared<PageClass>(*this, name);
}

int WebJavaBridge::handOut(std::shared_ptr<JavaProxy> proxy) {
    // Each handing out takes a new id, even for the same proxy. A proxy passed twice is held under
    // two ids, such as 1 and 2, and each is released separately.
    const int id = nextId_++;
    proxies_[id] = std::move(proxy);
    return id;
}

void WebJavaBridge::fromPage(int id, std::string method, JavaArgs args) {
    auto it = proxies_.find(id);
    if (it == proxies_.end()) {
        postLog("java: a call " + method + " on a proxy the game no longer holds");
        return;
    }
    // The proxy stays in the map after the call, so its object can call back many times.
    post(it->second, std::move(method), std::move(args));
}

void WebJavaBridge::releaseFromPage(int id) {
    auto it = proxies_.find(id);
    // An id that is unknown or already released is ignored.
    if (it == proxies_.end()) return;
    release(std::move(it->second));
    proxies_.erase(it);
}

}  // namespace eng::web

// The page's calls into the game (exported; the proxies' objects call them).
extern "C" {

EMSCRIPTEN_KEEPALIVE void naval_java_args_begin() {
    eng::web::fromPageArgs.clear();
}

EMSCRIPTEN_KEEPALIVE void naval_java_arg_int(int v) {
    eng::web::fromPageArgs.emplace_back(int32_t(v));
}

EMSCRIPTEN_KEEPALIVE void naval_java_arg_string(const char* s) {
    // Copied into a std::string, because the page frees its buffer as soon as this returns.
    eng::web::fromPageArgs.emplace_back(std::string(s));
}

EMSCRIPTEN_KEEPALIVE void naval_java_post(int id, const char* method) {
    eng::JavaArgs args;
    // The swap empties the shared list even when no bridge is there to take the call.
    args.swap(eng::web::fromPageArgs);
    if (eng::web::current) eng::web::current->fromPage(id, method, std::move(args));
}

EMSCRIPTEN_KEEPALIVE void naval_java_release(int id) {
    // Reached from the object's release() and from the collector's registry.
    if (eng::web::current) eng::web::current->releaseFromPage(id);
}
}
