/*
 * Carries calls between the game and Java over JNI, in both directions. Going out, findClass()
 * yields a JniClass, which builds a JNI signature from the C++ arguments, calls the static method
 * and turns a Java exception into a log line. A proxy argument passes through wrap(), which files
 * it in a process-wide table and gives Java an object carrying its handle. Coming back,
 * invokeNative looks that handle up and posts the call to the owning bridge, and releaseNative
 * removes the entry. The table's mutex guards it against Java's threads; a bridge must outlive the
 * JniClass objects it made.
 */
#include "platform/backends/jni/jni_java_bridge.h"

#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace eng {

namespace {

// The native ends of the proxies Java holds, by the handle their Java object carries. One table for
// the process, since the native methods are static; each entry names its bridge, and a bridge removes
// its entries when it goes, so a late call from Java finds nothing and is dropped.
struct ProxyTable {
    struct Entry {
        // Not owned. The pointer holds for as long as the entry exists, because the bridge's
        // destructor erases its entries under the mutex.
        JniJavaBridge* bridge;
        std::shared_ptr<JavaProxy> proxy;
    };
    std::mutex mutex;
    std::unordered_map<jlong, Entry> entries;
    // Handles count up and are not reused, so a late call with an old handle cannot reach a newer
    // proxy.
    jlong next = 1;
};
ProxyTable& proxyTable() {
    static ProxyTable table;
    return table;
}

// Java strings are UTF-16; the game's are UTF-8. Ill-formed input becomes U+FFFD.
std::u16string toUtf16(const std::string& s) {
    std::u16string out;
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = s[i];
        // The lead byte gives the length: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3 and 0xF0 gives
        // 4. A stray continuation byte such as 0x82 gives 0, which is ill-formed.
        const int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        char32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        bool ok = len > 0 && i + len <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            const unsigned char cc = s[i + k];
            ok = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The smallest code point each length may encode, indexed by length, so overlong forms are
        // refused: C0 80 decodes to 0, below the 0x80 that two bytes need. Surrogates and values
        // past 0x10FFFF are refused as well.
        static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        ok = ok && cp >= least[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        if (!ok) {
            out += u'\uFFFD';
            // Only one byte is skipped, so that a good character right after a broken one
            // survives: E2 82 41 gives two U+FFFD and then "A".
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // Split into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give D83D and
            // whose lower ten bits give DE00.
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        i += len;
    }
    return out;
}

std::string toUtf8(const char16_t* s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        // A high surrogate followed by a low one is joined and uses up both units; a surrogate
        // without its partner becomes U+FFFD. The result is then written in one to four bytes, for
        // example U+00E9 as C3 A9.
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD;
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// A failed read (the VM out of memory) leaves an exception pending; it is cleared here, before any more
// JNI calls, and `ok` (when given) turns false.
std::string toUtf8(JNIEnv* env, jstring s, bool* ok = nullptr) {
    if (!s) return "";
    const jsize n = env->GetStringLength(s);
    const jchar* chars = env->GetStringChars(s, nullptr);
    if (!chars) {
        env->ExceptionClear();
        if (ok) *ok = false;
        return "";
    }
    // GetStringChars does not promise a terminating zero, so the length is passed along; it counts
    // UTF-16 units, not characters.
    std::string out = toUtf8(reinterpret_cast<const char16_t*>(chars), size_t(n));
    env->ReleaseStringChars(s, chars);
    return out;
}

// Null, with a Java exception left pending, when the VM cannot make the string.
jstring newString(JNIEnv* env, const std::string& s) {
    const std::u16string u = toUtf16(s);
    return env->NewString(reinterpret_cast<const jchar*>(u.data()), jsize(u.size()));
}

std::string slashed(std::string name) {
    for (char& c : name)
        if (c == '.') c = '/';
    return name;
}

// Called by NativeProxy on whatever Java thread called the proxy.
void JNICALL invokeNative(JNIEnv* env, jclass, jlong handle, jstring method, jobjectArray args) {
    bool read = true;
    const std::string name = toUtf8(env, method, &read);
    JavaArgs out;
    // The first reason found ends the loop and drops the call as a whole, so a proxy is not handed
    // a shortened argument list.
    std::string unsupported = read ? "" : "its name cannot be read";
    jclass integerClass = env->FindClass("java/lang/Integer");
    jclass stringClass = env->FindClass("java/lang/String");
    jmethodID intValue = env->GetMethodID(integerClass, "intValue", "()I");
    const jsize n = args ? env->GetArrayLength(args) : 0;
    for (jsize i = 0; i < n && unsupported.empty(); ++i) {
        jobject a = env->GetObjectArrayElement(args, i);
        // A null element fails both type tests, as a boxed Long does, and so makes the call
        // unsupported.
        if (a && env->IsInstanceOf(a, integerClass))
            out.emplace_back(int32_t(env->CallIntMethod(a, intValue)));
        else if (a && env->IsInstanceOf(a, stringClass)) {
            out.emplace_back(toUtf8(env, static_cast<jstring>(a), &read));
            if (!read) unsupported = "argument " + std::to_string(i + 1) + " cannot be read";
        } else
            unsupported = "argument " + std::to_string(i + 1) + " is neither an int nor a String";
        // Freed on each round, so that a long argument list does not fill the local reference
        // table.
        env->DeleteLocalRef(a);
    }
    env->DeleteLocalRef(integerClass);
    env->DeleteLocalRef(stringClass);

    ProxyTable& table = proxyTable();
    // Taken after the Java arguments have been read, and held until the call is posted: the
    // bridge's destructor needs the same lock, so the bridge cannot finish going away in between.
    std::lock_guard lock(table.mutex);
    auto it = table.entries.find(handle);
    if (it == table.entries.end()) return;  // its bridge is gone
    auto& [bridge, proxy] = it->second;
    if (!unsupported.empty())
        bridge->postLog("java: " + proxy->javaInterface() + (name.empty() ? "" : "." + name) + ": " +
                        unsupported + "; the call is dropped");
    else
        bridge->post(proxy, name, std::move(out));
}

// Called by NativeProxy's finalizer, on the collector's thread.
void JNICALL releaseNative(JNIEnv*, jclass, jlong handle) {
    ProxyTable& table = proxyTable();
    std::lock_guard lock(table.mutex);
    auto it = table.entries.find(handle);
    if (it == table.entries.end()) return;
    JniJavaBridge* bridge = it->second.bridge;
    // Moved out before the erase, so that removing the entry does not destroy the proxy here, on
    // the collector's thread; the bridge is handed the reference instead.
    std::shared_ptr<JavaProxy> proxy = std::move(it->second.proxy);
    table.entries.erase(it);
    bridge->release(std::move(proxy));
}

// Undoes the local references a call makes, however it ends: the game thread is attached natively
// and never returns to Java, so its local references would otherwise pile up. A frame that could not be
// pushed is not popped (that would pop the caller's), and its call is not made.
struct LocalFrame {
    LocalFrame(JNIEnv* e, size_t capacity) : env(e) {
        // The 8 spare slots are for references besides the arguments, such as an exception and its
        // text. The bound keeps the sum within a jint.
        pushed = capacity < size_t(INT32_MAX - 8) && env->PushLocalFrame(jint(capacity + 8)) == JNI_OK;
    }
    ~LocalFrame() {
        if (pushed) env->PopLocalFrame(nullptr);
    }
    JNIEnv* env;
    bool pushed;
};

// Detaches, when the thread ends, a thread that the bridge attached: a native thread that exits while
// attached leaves a Java thread behind, and Android's VM aborts the process.
struct AttachedThread {
    // Stays null on a thread that was already attached when env() first ran there, and such a
    // thread is not detached here.
    JavaVM* vm = nullptr;
    ~AttachedThread() {
        if (vm) vm->DetachCurrentThread();
    }
};
thread_local AttachedThread attachedThread;

// One Java class, held by a global reference that this object owns and deletes through the bridge.
class JniClass : public JavaClass {
public:
    JniClass(JniJavaBridge& bridge, jclass cls, std::string name)
        : bridge_(bridge), cls_(cls), name_(std::move(name)) {}
    ~JniClass() override { bridge_.env()->DeleteGlobalRef(cls_); }

    void callStatic(const std::string& method, const JavaArgs& args) override { call(method, args, false); }
    int32_t callStaticInt(const std::string& method, const JavaArgs& args) override {
        return call(method, args, true);
    }

private:
    // Builds the signature and the values side by side, looks the method up and calls it. A string
    // and an int sent as a command give "(Ljava/lang/String;I)V". Every failure goes through
    // fail(), so a query's 0 may be Java's answer or an error that was logged.
    int32_t call(const std::string& method, const JavaArgs& args, bool wantsInt) {
        JNIEnv* env = bridge_.env();
        LocalFrame frame(env, args.size());
        if (!frame.pushed)
            return fail(env, method, "",
                        "no room for " + std::to_string(args.size()) + " arguments (" +
                            bridge_.takeException(env) + ")");
        std::string sig = "(";
        std::vector<jvalue> values(args.size());
        for (size_t i = 0; i < args.size(); ++i) {
            if (auto* v = std::get_if<int32_t>(&args[i])) {
                sig += "I";
                values[i].i = *v;
                continue;
            }
            jobject object;
            if (auto* s = std::get_if<std::string>(&args[i])) {
                sig += "Ljava/lang/String;";
                object = newString(env, *s);
            } else {
                const auto& proxy = std::get<std::shared_ptr<JavaProxy>>(args[i]);
                if (!proxy)
                    return fail(env, method, sig + "?)",
                                "argument " + std::to_string(i + 1) + " is no proxy");
                // JNI matches the signature exactly, so the Java method must declare this very
                // interface as its parameter type: "a.b.Listener" becomes "La/b/Listener;".
                sig += "L" + slashed(proxy->javaInterface()) + ";";
                object = bridge_.wrap(env, proxy);
            }
            // newString and wrap both return null on failure; the frame's destructor then frees
            // the references made for earlier arguments.
            if (!object) return fail(env, method, sig + ")", bridge_.takeException(env));
            values[i].l = object;
        }
        sig += ")";
        jmethodID m = env->GetStaticMethodID(cls_, method.c_str(), (sig + (wantsInt ? "I" : "V")).c_str());
        bool returnsInt = wantsInt;
        if (!m && !wantsInt) {
            // The same Java method may serve as a command and as a query; its int is dropped here.
            env->ExceptionClear();
            // The failed lookup left a NoSuchMethodError pending, which had to be cleared before
            // this second one. If this fails too, the log shows the "V" form that was asked for
            // first.
            m = env->GetStaticMethodID(cls_, method.c_str(), (sig + "I").c_str());
            returnsInt = m != nullptr;
        }
        if (!m) return fail(env, method, sig + (wantsInt ? "I" : "V"), bridge_.takeException(env));
        int32_t r = 0;
        if (returnsInt)
            r = env->CallStaticIntMethodA(cls_, m, values.data());
        else
            env->CallStaticVoidMethodA(cls_, m, values.data());
        // After an exception the returned value means nothing, and few JNI calls are allowed until
        // it is cleared.
        if (env->ExceptionCheck())
            return fail(env, method, sig + (returnsInt ? "I" : "V"), bridge_.takeException(env));
        return r;
    }

    int32_t fail(JNIEnv* env, const std::string& method, const std::string& sig, const std::string& why) {
        env->ExceptionClear();
        bridge_.postLog("java: " + name_ + "." + method + sig + ": " + why);
        return 0;
    }

    JniJavaBridge& bridge_;
    jclass cls_;
    std::string name_;
};

}  // namespace

JniJavaBridge::JniJavaBridge(JavaVM* vm) : vm_(vm) {
    JNIEnv* e = env();
    if (!e) throw std::runtime_error("java: this thread cannot be attached to the VM");
    // First, since takeException needs it.
    jclass object = e->FindClass("java/lang/Object");
    // Object is not unloaded, so this method ID stays valid without a global reference to the
    // class.
    toString_ = e->GetMethodID(object, "toString", "()Ljava/lang/String;");
    e->DeleteLocalRef(object);
    jclass local = e->FindClass("eng/bridge/NativeProxy");
    if (!local) {
        std::string why = takeException(e);
        throw std::runtime_error("java: the bridge's class eng.bridge.NativeProxy is missing (" + why + ")");
    }
    // The global reference outlives this call and keeps the class loaded, which the two method IDs
    // below depend on.
    nativeProxy_ = static_cast<jclass>(e->NewGlobalRef(local));
    e->DeleteLocalRef(local);
    create_ = e->GetStaticMethodID(nativeProxy_, "create", "(Ljava/lang/String;J)Ljava/lang/Object;");
    findClass_ = e->GetStaticMethodID(nativeProxy_, "findClass", "(Ljava/lang/String;)Ljava/lang/Class;");
    // The casts hide the function types from the compiler, so each signature must be kept in step
    // by hand with its function's parameters after JNIEnv and jclass.
    static const JNINativeMethod natives[] = {
        {const_cast<char*>("invokeNative"), const_cast<char*>("(JLjava/lang/String;[Ljava/lang/Object;)V"),
         reinterpret_cast<void*>(&invokeNative)},
        {const_cast<char*>("releaseNative"), const_cast<char*>("(J)V"),
         reinterpret_cast<void*>(&releaseNative)},
    };
    if (!create_ || !findClass_ || e->RegisterNatives(nativeProxy_, natives, 2) != JNI_OK) {
        std::string why = takeException(e);
        // The destructor does not run when a constructor throws, so the global reference is given
        // back here.
        e->DeleteGlobalRef(nativeProxy_);
        throw std::runtime_error("java: eng.bridge.NativeProxy does not match this game (" + why + ")");
    }
}

JniJavaBridge::~JniJavaBridge() {
    std::vector<std::shared_ptr<JavaProxy>> gone;  // dropped after the lock, on this (the game) thread
    {
        ProxyTable& table = proxyTable();
        std::lock_guard lock(table.mutex);
        for (auto it = table.entries.begin(); it != table.entries.end();) {
            if (it->second.bridge == this) {
                gone.push_back(std::move(it->second.proxy));
                it = table.entries.erase(it);
            } else {
                ++it;
            }
        }
    }
    env()->DeleteGlobalRef(nativeProxy_);
}

// A JNIEnv belongs to one thread, so it is asked for on each use rather than stored. A thread
// unknown to the VM is attached on the way; null means that failed.
JNIEnv* JniJavaBridge::env() const {
    void* e = nullptr;
    if (vm_->GetEnv(&e, JNI_VERSION_1_6) == JNI_EDETACHED) {
        // A daemon, so that the VM can still end while the game thread lives.
#ifdef __ANDROID__
        JNIEnv* attached = nullptr;
        // Android's jni.h declares this parameter as JNIEnv**, the desktop JDK's as void**.
        if (vm_->AttachCurrentThreadAsDaemon(&attached, nullptr) != JNI_OK) return nullptr;
        e = attached;
#else
        if (vm_->AttachCurrentThreadAsDaemon(&e, nullptr) != JNI_OK) return nullptr;
#endif
        attachedThread.vm = vm_;  // this thread is the bridge's to detach
    }
    return static_cast<JNIEnv*>(e);
}

std::string JniJavaBridge::takeException(JNIEnv* e) const {
    jthrowable t = e->ExceptionOccurred();
    if (!t) return "";
    // Cleared before toString is called, since Java methods must not be called with an exception
    // pending. toString may itself throw, hence the second check and clear.
    e->ExceptionClear();
    auto text = static_cast<jstring>(e->CallObjectMethod(t, toString_));
    std::string out = e->ExceptionCheck() ? "an exception that cannot be printed" : toUtf8(e, text);
    e->ExceptionClear();
    e->DeleteLocalRef(text);
    e->DeleteLocalRef(t);
    return out;
}

// Each call makes a new handle and entry, even for a proxy wrapped before. The entry is filed
// before the Java object exists, so the handle can be found from the object's first call on.
jobject JniJavaBridge::wrap(JNIEnv* e, std::shared_ptr<JavaProxy> proxy) {
    ProxyTable& table = proxyTable();
    jlong handle;
    std::string iface = proxy->javaInterface();
    {
        std::lock_guard lock(table.mutex);
        handle = table.next++;
        table.entries.emplace(handle, ProxyTable::Entry{this, std::move(proxy)});
    }
    // The lock is released before entering Java: if that code called back into invokeNative on
    // this thread, it would wait for itself.
    jstring name = newString(e, iface);
    jobject o = e->CallStaticObjectMethod(nativeProxy_, create_, name, handle);
    e->DeleteLocalRef(name);
    if (e->ExceptionCheck()) {
        // No Java object carries the handle, so nothing would ever release it.
        std::lock_guard lock(table.mutex);
        table.entries.erase(handle);
        return nullptr;
    }
    return o;
}

std::shared_ptr<JavaClass> JniJavaBridge::findClass(const std::string& name) {
    JNIEnv* e = env();
    LocalFrame frame(e, 2);
    if (!frame.pushed) {
        postLog("java: no class " + name + " (" + takeException(e) + ")");
        return nullptr;
    }
    jstring jname = newString(e, name);
    // FindClass picks its class loader from the calling Java method and falls back to the system
    // loader on a natively attached thread; this lookup is made by a Java method instead.
    auto cls = static_cast<jclass>(e->CallStaticObjectMethod(nativeProxy_, findClass_, jname));
    if (e->ExceptionCheck() || !cls) {
        postLog("java: no class " + name + " (" + takeException(e) + ")");
        return nullptr;
    }
    // The local reference ends with the frame, so the JniClass is given a global one to own.
    return std::make_shared<JniClass>(*this, static_cast<jclass>(e->NewGlobalRef(cls)), name);
}

// Counts handles rather than distinct proxies: one wrapped twice counts twice until Java releases
// it.
size_t JniJavaBridge::liveProxies() const {
    ProxyTable& table = proxyTable();
    std::lock_guard lock(table.mutex);
    size_t n = 0;
    for (auto& [h, entry] : table.entries) n += entry.bridge == this;
    return n;
}

}  // namespace eng
