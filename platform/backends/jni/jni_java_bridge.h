// The Java bridge over JNI, as an Android build runs it (and as the tests run it in a desktop JVM).
//
// A proxy is a java.lang.reflect.Proxy whose handler, "eng.bridge.NativeProxy" (java/ beside this file,
// shipped with the game), hands each call to the native end it was made for; the bridge queues the call
// for the game thread. When the Java side has let go of a proxy and it is collected, its native end is
// released (on the game thread).
//
// Threads: a thread that calls the bridge and is not yet attached to the VM is attached by it, as a
// daemon, and detached by it when the thread ends (a thread-local guard); threads attached by someone
// else are left to them. Java calls back on its own threads; the calls are queued and run on the game
// thread.
#pragma once

#include <jni.h>

#include <memory>
#include <string>

#include "platform/java_bridge.h"

namespace eng {

class JniJavaBridge : public JavaBridge {
public:
    // Construct it on a thread whose class loader sees the app's classes, "eng.bridge.NativeProxy"
    // among them (on Android: in JNI_OnLoad or on the activity's thread); later calls may come from
    // any thread, which is attached to the VM when it is not yet. Throws std::runtime_error when the
    // helper class is missing.
    explicit JniJavaBridge(JavaVM* vm);
    ~JniJavaBridge() override;
    JniJavaBridge(const JniJavaBridge&) = delete;
    JniJavaBridge& operator=(const JniJavaBridge&) = delete;

    bool isAndroid() const override { return true; }
    // A class by its full name ("com.example.Sdk"). Its static calls pick the method by the argument
    // types: an int is "I", a string "Ljava/lang/String;", a proxy its interface; a call without a
    // result also reaches a method that returns an int (the result is dropped). The class must not
    // outlive the bridge.
    std::shared_ptr<JavaClass> findClass(const std::string& name) override;

    // Proxies handed to Java whose Java object has not yet been collected.
    size_t liveProxies() const;

    // The calling thread's JNI environment, attaching the thread when needed.
    JNIEnv* env() const;
    // Clears a pending Java exception and returns its text ("" when there was none).
    std::string takeException(JNIEnv* env) const;
    // Wraps `proxy` in a new Java object implementing its interface (a local reference), or null with
    // the Java exception pending.
    jobject wrap(JNIEnv* env, std::shared_ptr<JavaProxy> proxy);

private:
    JavaVM* vm_;
    jclass nativeProxy_ = nullptr;  // global references
    jmethodID create_ = nullptr;
    jmethodID findClass_ = nullptr;
    jmethodID toString_ = nullptr;
};

}  // namespace eng
