// The JNI bridge in a real JVM, embedded in this test, with the SDK's Java side played by the stand-in
// classes of java/ (com.pelo.mini_game.JSBridge and com.pelo.Interface.NativeCallback).
#include "platform/backends/jni/jni_java_bridge.h"

#include <gtest/gtest.h>
#include <jni.h>
#include <jvmti.h>

#include <atomic>
#include <thread>

#include "services/ad_bridge.h"
#include "support/test_world.h"

// The JVM signals itself (SIGSEGV for null checks and safepoints) and keeps memory to the end.
extern "C" const char* __asan_default_options() {
    // The sanitizer runtime looks this function up by its plain C name at startup, hence the
    // extern "C". Leaving SIGSEGV to the VM keeps its own null checks from being reported as
    // crashes.
    return "handle_segv=0:allow_user_segv_handler=1:detect_leaks=0";
}

using namespace eng;
using Pelo::AdState;
using Pelo::Sdk;

namespace {

// One VM for the process (a process can create only one); -Xcheck:jni fails the test on JNI misuse.
JavaVM* testVm() {
    // The static is filled on the first call and shared by every fixture after that. If creation
    // throws, it stays unset and the next caller tries again.
    static JavaVM* vm = [] {
        std::string classPath = "-Djava.class.path=" NAVAL_JAVA_CLASSPATH;
        JavaVMOption options[] = {{classPath.data(), nullptr}, {const_cast<char*>("-Xcheck:jni"), nullptr}};
        // With JNI_FALSE for ignoreUnrecognized, an option the VM does not know fails the creation
        // instead of being skipped. The options point into classPath, which must live until the
        // call returns.
        JavaVMInitArgs args{JNI_VERSION_1_8, 2, options, JNI_FALSE};
        JavaVM* created = nullptr;
        void* env = nullptr;
        if (JNI_CreateJavaVM(&created, &env, &args) != JNI_OK) throw std::runtime_error("no JVM");
        return created;
    }();
    return vm;
}

class JniBridge : public ::testing::Test {
protected:
    JniBridge() : java(testVm()) {
        w.e().setJavaBridge(&java);
        sdk = java.findClass("com.pelo.mini_game.JSBridge");
        // The Java classes keep static state as long as the VM lives, so without this reset the
        // calls and callbacks of one test would be counted in the next.
        sdk->callStatic("reset", {});
    }
    ~JniBridge() override { w.e().setJavaBridge(nullptr); }
    int count(const std::string& method) { return sdk->callStaticInt("count", {method}); }

    // Declared before w and so destroyed after it: the engine is given a plain pointer to this
    // bridge, which must not dangle while the world is still there.
    JniJavaBridge java;
    TestWorld w;
    std::shared_ptr<JavaClass> sdk;
};

}  // namespace

TEST_F(JniBridge, RewardedVideoResultsFromJavaThreadsReachTheHandlerOnTheGameThreadInOrder) {
    // This vector has no lock. That holds only because handlers run on the game thread; the
    // recorded thread ids check exactly this.
    std::vector<std::pair<AdState, std::thread::id>> got;
    Sdk::showVideo(java, [&](AdState s) { got.push_back({s, std::this_thread::get_id()}); });
    ASSERT_EQ(count("showVideo"), 1);
    ASSERT_EQ(sdk->callStaticInt("callbackCount", {}), 1);

    sdk->callStatic("report", {0, int32_t(AdState::SHOW)});
    sdk->callStatic("reportFromThread", {0, int32_t(AdState::CLOSE)});
    sdk->callStatic("reportFromThread", {0, int32_t(AdState::SUCC)});
    sdk->callStatic("report", {0, 9});  // not a result code: ignored
    EXPECT_TRUE(got.empty()) << "results wait for the frame loop";

    w.frames(1);
    // Four reports went in and one frame delivers three of them, in the order Java made them,
    // whichever thread each came from.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].first, AdState::SHOW);
    EXPECT_EQ(got[1].first, AdState::CLOSE);
    EXPECT_EQ(got[2].first, AdState::SUCC);
    for (auto& g : got) EXPECT_EQ(g.second, std::this_thread::get_id());
}

TEST_F(JniBridge, EveryOperationReachesItsJavaMethod) {
    int results = 0;
    auto handler = [&](AdState) { ++results; };
    Sdk::showBanner(java, handler);
    Sdk::showBanner(java);
    Sdk::showInterVideo(java, handler);
    Sdk::hideBanner(java);
    Sdk::hideInter(java);
    Sdk::showPrivacy(java);
    Sdk::clickBtnToAd(java);
    Sdk::showMoreGame(java);  // "jumpLeisureSubject" returns an int; here it is called as a command
    EXPECT_EQ(count("showBanner"), 2);
    EXPECT_EQ(count("showInterVideo"), 1);
    for (const char* m : {"hideBanner", "hideInter", "showPrivacy", "clickBtnToAd", "jumpLeisureSubject"})
        EXPECT_EQ(count(m), 1) << m;
    // Two banners and one interstitial video make three: the banner shown without a handler still
    // hands Java a callback object.
    EXPECT_EQ(sdk->callStaticInt("callbackCount", {}), 3);

    // Codes 1 and 2 map to their channels; a code without a channel of its own, here 7, must read
    // as NO.
    for (auto [code, channel] :
         {std::pair{1, Pelo::Channel::MI}, {2, Pelo::Channel::OPPO}, {7, Pelo::Channel::NO}}) {
        sdk->callStatic("setChannel", {code});
        EXPECT_EQ(Sdk::getChannel(java), channel) << code;
    }
    sdk->callStatic("setChannel", {2});
    // On channel 2 the handler is answered without a Java call, so results becomes 1. On channel 1
    // the request does reach Java, which reports nothing here, so both counters end at 1.
    Sdk::showInter(java, handler);
    sdk->callStatic("setChannel", {1});
    Sdk::showInter(java, handler);
    EXPECT_EQ(count("showInter"), 1) << "no interstitial on the OPPO channel";
    EXPECT_EQ(results, 1) << "OPPO answers SUCC at once";
    w.frames(1);
    // The streamed front() is evaluated only when the check fails, so it is never called on an
    // empty log.
    EXPECT_TRUE(w.e().log().lines().empty()) << w.e().log().lines().front();
}

TEST_F(JniBridge, JavaFailuresAreLoggedAndTheGameGoesOn) {
    int results = 0;
    sdk->callStatic("failNext", {std::string("showVideo")});
    Sdk::showVideo(java, [&](AdState) { ++results; });
    EXPECT_EQ(java.findClass("com.example.Missing"), nullptr);
    sdk->callStatic("noSuchMethod", {1});
    EXPECT_EQ(sdk->callStaticInt("hideBanner", {}), 0);  // a void method asked for an int
    struct Stray : JavaProxy {
        Stray() : JavaProxy("com.example.NoSuchListener") {}
        void invoke(const std::string&, const JavaArgs&) override {}
    };
    // Taken as a baseline, not assumed to be zero, because the proxy of the refused request above
    // may still be waiting for the collector.
    const size_t live = java.liveProxies();
    sdk->callStatic("showVideo", {std::make_shared<Stray>()});
    EXPECT_EQ(java.liveProxies(), live) << "a proxy that never reached Java is not kept";
    Sdk::showVideo(java, [&](AdState) { ++results; });
    // Three requests were made: the first threw, the second failed on its listener's class, and
    // only the third is counted.
    EXPECT_EQ(count("showVideo"), 1) << "the last request goes through";

    w.frames(1);
    // The VM words its errors its own way; the bridge's part is the call and the exception's class.
    const std::vector<std::string> expected = {
        "java: com.pelo.mini_game.JSBridge.showVideo(Lcom/pelo/Interface/NativeCallback;)V: "
        "java.lang.IllegalStateException: showVideo refused by the test",
        "java: no class com.example.Missing (java.lang.ClassNotFoundException",
        "java: com.pelo.mini_game.JSBridge.noSuchMethod(I)V: java.lang.NoSuchMethodError",
        "java: com.pelo.mini_game.JSBridge.hideBanner()I: java.lang.NoSuchMethodError",
        "java: com.pelo.mini_game.JSBridge.showVideo(Lcom/example/NoSuchListener;): "
        "java.lang.ClassNotFoundException: com.example.NoSuchListener",
    };
    const auto& lines = w.e().log().lines();
    // This must stop the test on a mismatch, since the loop below indexes both lists by the same
    // i.
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
    // Neither failed request may invent an answer for its handler, and nothing reports a result
    // for the one that went through.
    EXPECT_EQ(results, 0);
}

TEST_F(JniBridge, StringsAndIntsCrossBothWaysAndUnsupportedArgumentsAreDropped) {
    struct Listener : JavaProxy {
        Listener() : JavaProxy("eng.bridge.test.Probe$Listener") {}
        void invoke(const std::string& method, const JavaArgs& args) override {
            calls.push_back({method, args});
        }
        std::vector<std::pair<std::string, JavaArgs>> calls;
    };
    auto listener = std::make_shared<Listener>();
    auto probe = java.findClass("eng.bridge.test.Probe");
    ASSERT_TRUE(probe);
    // Chinese (three UTF-8 bytes a character) and a character outside the BMP (a UTF-16 pair).
    const std::string text = "金币 +50 \xF0\x9F\x9A\xA2";
    probe->callStatic("echo", {text, int32_t{41}, listener});
    w.frames(1);
    ASSERT_EQ(listener->calls.size(), 1u);
    EXPECT_EQ(listener->calls[0].first, "onText");
    // The 9 is the text's length in UTF-16 units: 2 Chinese characters, a space, 3 for "+50", a
    // space and 2 for the surrogate pair. A character lost or split on the way would change it.
    // The int comes back as 41 + 1.
    EXPECT_EQ(listener->calls[0].second, (JavaArgs{text + "|9", int32_t{42}}));
    // The call with the unsupported argument is dropped whole, not passed on with a gap, which is
    // why the listener saw one call and not two.
    EXPECT_TRUE(
        w.e().log().contains("java: eng.bridge.test.Probe$Listener.onQuery: argument 1 is neither an int nor "
                             "a String; the call is "
                             "dropped"));
}

TEST_F(JniBridge, ProxiesAreReleasedOnTheGameThreadOnceJavaLetsGoOfThem) {
    auto token = std::make_shared<int>(0);
    for (int i = 0; i < 20; ++i) Sdk::showVideo(java, [token](AdState) {});
    EXPECT_EQ(java.liveProxies(), 20u);
    // One reference is held by this test and one by each of the 20 handlers, so the count shows
    // when the handlers are really destroyed.
    EXPECT_EQ(token.use_count(), 21);

    sdk->callStatic("forgetCallbacks", {});
    // Collection is up to the VM; a few rounds are plenty for one that is asked to collect.
    for (int round = 0; round < 50 && java.liveProxies() > 0; ++round) sdk->callStatic("collectGarbage", {});
    EXPECT_EQ(java.liveProxies(), 0u);
    // A proxy stops counting as live once Java has collected it, but its handler waits for the
    // next frame. Handlers may capture game objects, whose destructors must not run on a VM
    // thread.
    EXPECT_GT(token.use_count(), 1) << "the handlers go on the game thread, not the collector's";
    w.frames(1);
    EXPECT_EQ(token.use_count(), 1);
}

TEST_F(JniBridge, ABridgeThatIsGoneLeavesJavasLateCallsWithoutEffect) {
    int results = 0;
    {
        // A second bridge on the same VM, never given to the engine. results is declared outside
        // the block because the handler refers to it.
        JniJavaBridge other(testVm());
        Sdk::showVideo(other, [&](AdState) { ++results; });
        EXPECT_EQ(other.liveProxies(), 1u);
    }
    // Java still holds the callback made through the destroyed bridge, so this late call must
    // neither touch that bridge nor reach the handler through the fixture's own one.
    sdk->callStatic("reportFromThread", {0, int32_t(AdState::SUCC)});
    w.frames(1);
    EXPECT_EQ(results, 0);
}

// Native threads that call the bridge are attached by it, and detached by it when they end: an
// attached thread that exits leaves a Java thread behind (and aborts the process on Android).
TEST_F(JniBridge, ThreadsTheBridgeAttachedAreDetachedWhenTheyEnd) {
    auto probe = java.findClass("eng.bridge.test.Probe");
    ASSERT_TRUE(probe);
    const int before = probe->callStaticInt("threadCount", {});
    std::vector<std::thread> threads;
    for (int i = 0; i < 5; ++i) threads.emplace_back([&] { EXPECT_EQ(count("showVideo"), 0); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(probe->callStaticInt("threadCount", {}), before);
}

// A call whose local frame cannot be pushed is not made, and leaves the caller's frame (and the
// references in it) alone.
TEST_F(JniBridge, ACallWithoutRoomForItsFrameLeavesTheCallersFrame) {
    JNIEnv* env = java.env();
    ASSERT_EQ(env->PushLocalFrame(4), JNI_OK);
    jclass cls = env->FindClass("eng/bridge/test/Probe");
    jobject held =
        env->CallStaticObjectMethod(cls, env->GetStaticMethodID(cls, "makeTracked", "()Ljava/lang/Object;"));
    ASSERT_FALSE(env->ExceptionCheck());
    ASSERT_TRUE(held);
    auto probe = java.findClass("eng.bridge.test.Probe");
    probe->callStatic("echo", JavaArgs(70000, int32_t{1}));  // above the VM's 65,536 local references
    EXPECT_EQ(probe->callStaticInt("trackedAlive", {}), 1) << "the caller's frame was popped";
    env->PopLocalFrame(nullptr);
    w.frames(1);
    ASSERT_FALSE(w.e().log().lines().empty());
    EXPECT_EQ(
        w.e().log().lines()[0].rfind("java: eng.bridge.test.Probe.echo: no room for 70000 arguments", 0), 0u)
        << w.e().log().lines()[0];
}

namespace {
std::atomic<bool> failNextString{false};
const jchar*(JNICALL* realGetStringChars)(JNIEnv*, jstring, jboolean*) = nullptr;
// GetStringChars as it fails when the VM has no memory for the copy.
const jchar* JNICALL failingGetStringChars(JNIEnv* env, jstring s, jboolean* copy) {
    if (!failNextString.exchange(false)) return realGetStringChars(env, s, copy);
    env->ThrowNew(env->FindClass("java/lang/OutOfMemoryError"), "no memory for the string (test)");
    return nullptr;
}
}  // namespace

// A string Java passes that cannot be read drops its call with a log line; the exception it left is
// cleared before any other JNI call, so nothing of it reaches the Java caller.
TEST_F(JniBridge, AStringThatCannotBeReadDropsItsCallAndClearsTheException) {
    jvmtiEnv* jvmti = nullptr;
    ASSERT_EQ(testVm()->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_2), JNI_OK);
    jniNativeInterface* original = nullptr;
    ASSERT_EQ(jvmti->GetJNIFunctionTable(&original), JVMTI_ERROR_NONE);
    jniNativeInterface patched = *original;
    realGetStringChars = original->GetStringChars;
    patched.GetStringChars = failingGetStringChars;
    ASSERT_EQ(jvmti->SetJNIFunctionTable(&patched), JVMTI_ERROR_NONE);

    struct Listener : JavaProxy {
        Listener() : JavaProxy("eng.bridge.test.Probe$Listener") {}
        void invoke(const std::string& method, const JavaArgs&) override { calls.push_back(method); }
        std::vector<std::string> calls;
    };
    auto listener = std::make_shared<Listener>();
    auto probe = java.findClass("eng.bridge.test.Probe");
    failNextString = true;  // the name of the first call, "onText"
    probe->callStatic("echo", {std::string("x"), int32_t{1}, listener});
    jvmti->SetJNIFunctionTable(original);
    jvmti->Deallocate(reinterpret_cast<unsigned char*>(original));

    w.frames(1);
    EXPECT_TRUE(listener->calls.empty());
    const auto& lines = w.e().log().lines();
    ASSERT_EQ(lines.size(), 2u) << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(lines[0], "java: eng.bridge.test.Probe$Listener: its name cannot be read; the call is dropped");
    EXPECT_EQ(lines[1].rfind("java: eng.bridge.test.Probe$Listener.onQuery: argument 1 is neither", 0), 0u);
}
