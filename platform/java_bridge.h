// The Java bridge: whether the game runs on Android, Java classes by their full names, their static
// methods, and proxy objects through which the Java side calls the game back.
//
// The Java side may call a proxy on any of its threads. The bridge queues those calls and the engine
// delivers them on the game thread once per frame (deliverPending), so a proxy's handler runs in the
// frame loop like any other callback. A proxy is destroyed on the game thread too, once the Java side
// has let go of it and its queued calls are delivered.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace eng {

class Log;
class JavaProxy;

// An argument of a static call or of a call the Java side makes on a proxy: a Java int, a String, or
// (as an argument to Java only) a proxy, passed as an object implementing its interface.
using JavaValue = std::variant<int32_t, std::string, std::shared_ptr<JavaProxy>>;
using JavaArgs = std::vector<JavaValue>;

// The native end of a Java object that implements the Java interface named on construction.
class JavaProxy {
public:
    explicit JavaProxy(std::string javaInterface) : javaInterface_(std::move(javaInterface)) {}
    virtual ~JavaProxy() = default;
    JavaProxy(const JavaProxy&) = delete;
    JavaProxy& operator=(const JavaProxy&) = delete;

    // Full name, e.g. "com.example.Listener".
    const std::string& javaInterface() const { return javaInterface_; }
    // A call the Java side made on the interface's method `method`; runs on the game thread.
    virtual void invoke(const std::string& method, const JavaArgs& args) = 0;

private:
    std::string javaInterface_;
};

// A Java class. Calls run on the game thread and return when the Java method has returned; a failure
// (no such method, a Java exception) is reported in the log and the call does nothing (an int reads 0).
class JavaClass {
public:
    virtual ~JavaClass() = default;
    virtual void callStatic(const std::string& method, const JavaArgs& args) = 0;
    virtual int32_t callStaticInt(const std::string& method, const JavaArgs& args) = 0;
};

class JavaBridge {
public:
    virtual ~JavaBridge() = default;
    virtual bool isAndroid() const = 0;
    // Null when there is no such class (the log says so).
    virtual std::shared_ptr<JavaClass> findClass(const std::string& name) = 0;

    // Any thread: hands a call that the Java side made on `proxy` to the game thread.
    void post(std::shared_ptr<JavaProxy> proxy, std::string method, JavaArgs args);
    // Any thread: a diagnostic line for the game's log, written at the next delivery.
    void postLog(std::string line);
    // Any thread: the Java side has let go of the proxy; it is dropped on the game thread.
    void release(std::shared_ptr<JavaProxy> proxy);

    // Game thread, once per frame (the engine calls it): writes the queued log lines, then runs the
    // proxy calls in the order the Java side made them. What they post meanwhile waits for the next
    // delivery, so a handler that makes a new request cannot starve the frame.
    void deliverPending(double gameTime, Log& log);

protected:
    // Game thread, at the start of every delivery: a Java side simulated on the game thread moves on
    // to `gameTime` (seconds of game time).
    virtual void advance(double /*gameTime*/) {}

private:
    struct Call {
        std::shared_ptr<JavaProxy> proxy;
        std::string method;
        JavaArgs args;
    };
    std::mutex mutex_;
    std::vector<Call> calls_;
    std::vector<std::string> logLines_;
    std::vector<std::shared_ptr<JavaProxy>> released_;
};

// A class written in C++ that stands in for a Java class on the desktop, for development. It runs on
// the game thread; results it reports go through the bridge's post like the Java side's.
class JavaStandIn : public JavaClass {
public:
    // At the start of every delivery, with the game time.
    virtual void advance(double gameTime) = 0;
};

// The desktop: there is no Java, so the game is not on Android and finds no class. With stand-ins
// added (development), it behaves as on Android and finds them by name.
class DesktopJavaBridge : public JavaBridge {
public:
    bool isAndroid() const override { return !standIns_.empty(); }
    std::shared_ptr<JavaClass> findClass(const std::string& name) override;
    void addStandIn(std::string name, std::shared_ptr<JavaStandIn> standIn);

protected:
    void advance(double gameTime) override;

private:
    std::vector<std::pair<std::string, std::shared_ptr<JavaStandIn>>> standIns_;
};

}  // namespace eng
