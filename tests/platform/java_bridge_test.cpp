// The Java bridge's hand-over to the game thread and the desktop bridge.
#include "platform/java_bridge.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/test_world.h"

using namespace eng;

namespace {

// Records each call it receives as (first int argument, thread, frame), and its own destruction.
struct RecordingProxy : JavaProxy {
    struct Got {
        int32_t value;
        std::thread::id thread;
        uint64_t frame;
    };
    // destroyedOn may be null, in which case the destructor records nothing; otherwise the id it
    // points to must outlive the proxy.
    explicit RecordingProxy(Engine& e, std::thread::id* destroyedOn = nullptr)
        : JavaProxy("test.Listener"), engine(e), destroyedOn_(destroyedOn) {}
    // Runs on whichever thread drops the last shared_ptr, so the stored id tells who let go last.
    ~RecordingProxy() override {
        if (destroyedOn_) *destroyedOn_ = std::this_thread::get_id();
    }
    // The first argument must be an int32_t: at() throws on an empty list and std::get on another
    // type. The call is recorded before onCall runs, so a handler finds its own call at got.back()
    // and already counted in got.size().
    void invoke(const std::string& method, const JavaArgs& args) override {
        EXPECT_EQ(method, "onValue");
        got.push_back({std::get<int32_t>(args.at(0)), std::this_thread::get_id(), engine.time().frameCount});
        if (onCall) onCall();
    }
    Engine& engine;
    std::vector<Got> got;
    std::function<void()> onCall;

private:
    std::thread::id* destroyedOn_;
};

}  // namespace

TEST(JavaBridge, CallsFromJavaThreadsRunOnTheGameThreadAtTheNextFrameInTheOrderEachThreadMadeThem) {
    TestWorld w;
    JavaBridge& java = w.e().javaBridge();
    auto proxy = std::make_shared<RecordingProxy>(w.e());
    // perThread must stay at or below 1000, because each value packs thread and index as t * 1000
    // + i.
    constexpr int threads = 4, perThread = 200;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) java.post(proxy, "onValue", {int32_t(t * 1000 + i)});
        });
    // Joining first means every post has been made before got is read, so an empty list shows that
    // posting alone delivers nothing.
    for (auto& th : pool) th.join();
    EXPECT_TRUE(proxy->got.empty()) << "nothing runs outside the frame loop";

    w.frames(1);
    ASSERT_EQ(proxy->got.size(), size_t(threads * perThread));
    // The index expected next from each thread. Value 3007 gives thread 3 and index 7, which must
    // equal next[3], then raised to 8. How the threads interleave is left open.
    std::vector<int> next(threads, 0);
    for (const auto& g : proxy->got) {
        EXPECT_EQ(g.thread, std::this_thread::get_id());
        int t = g.value / 1000;
        EXPECT_EQ(g.value % 1000, next[t]++) << "thread " << t << " out of order";
    }
}

TEST(JavaBridge, AProxyCallPostedDuringDeliveryWaitsForTheNextFrame) {
    TestWorld w;
    JavaBridge& java = w.e().javaBridge();
    auto proxy = std::make_shared<RecordingProxy>(w.e());
    proxy->onCall = [&] {
        // The size already counts the current call: the first call posts 1, the second posts 2,
        // and the third sees 3 and stops.
        if (proxy->got.size() < 3) java.post(proxy, "onValue", {int32_t(proxy->got.size())});
    };
    java.post(proxy, "onValue", {int32_t{0}});
    // More frames than the three calls need, so a surplus call would show in the size check.
    w.frames(5);
    ASSERT_EQ(proxy->got.size(), 3u);
    EXPECT_EQ(proxy->got[1].frame, proxy->got[0].frame + 1);
    EXPECT_EQ(proxy->got[2].frame, proxy->got[0].frame + 2);
    proxy->onCall = nullptr;  // the proxy's handler refers to the proxy
}

TEST(JavaBridge, AReleasedProxyIsDestroyedOnTheGameThreadAfterItsLastCall) {
    TestWorld w;
    JavaBridge& java = w.e().javaBridge();
    std::thread::id destroyedOn;
    std::weak_ptr<RecordingProxy> watch;
    std::vector<int32_t> seen;
    {
        auto proxy = std::make_shared<RecordingProxy>(w.e(), &destroyedOn);
        // Captures a raw pointer because a shared_ptr held in the proxy's own handler would keep
        // the proxy alive for good.
        proxy->onCall = [&seen, raw = proxy.get()] { seen.push_back(raw->got.back().value); };
        watch = proxy;
        // The closure takes over the test's only shared_ptr, and is mutable so that release can
        // move it out again.
        std::thread javaThread([&java, p = std::move(proxy)]() mutable {
            java.post(p, "onValue", {int32_t{7}});
            java.release(std::move(p));
            java.postLog("from java");
        });
        javaThread.join();
    }
    EXPECT_FALSE(watch.expired()) << "the bridge keeps it until the game thread is done with it";
    w.frames(1);
    EXPECT_TRUE(watch.expired());
    // A default-constructed id matches no running thread, so this also fails if the destructor
    // never ran.
    EXPECT_EQ(destroyedOn, std::this_thread::get_id());
    EXPECT_EQ(seen, std::vector<int32_t>{7});
    EXPECT_TRUE(w.e().log().contains("from java"));
}

TEST(DesktopJavaBridge, IsNotAndroidAndFindsNoClassUntilAStandInIsAdded) {
    struct StandIn : JavaStandIn {
        void callStatic(const std::string& m, const JavaArgs&) override { calls.push_back(m); }
        int32_t callStaticInt(const std::string& m, const JavaArgs&) override {
            calls.push_back(m);
            return 5;
        }
        void advance(double t) override {
            times.push_back(t);
            if (proxy) bridge->post(std::exchange(proxy, nullptr), "onValue", {int32_t{1}});
        }
        std::vector<std::string> calls;
        std::vector<double> times;
        std::shared_ptr<JavaProxy> proxy;
        JavaBridge* bridge = nullptr;
    };

    TestWorld w;
    DesktopJavaBridge desktop;
    w.e().setJavaBridge(&desktop);
    EXPECT_FALSE(desktop.isAndroid());
    EXPECT_EQ(desktop.findClass("com.example.Sdk"), nullptr);
    w.frames(1);
    EXPECT_TRUE(w.e().log().contains("java: no class com.example.Sdk on this desktop"));

    auto standIn = std::make_shared<StandIn>();
    standIn->bridge = &desktop;
    desktop.addStandIn("com.example.Sdk", standIn);
    EXPECT_TRUE(desktop.isAndroid());
    auto cls = desktop.findClass("com.example.Sdk");
    ASSERT_EQ(cls, standIn);
    EXPECT_EQ(cls->callStaticInt("channel", {}), 5);
    EXPECT_EQ(desktop.findClass("com.example.Other"), nullptr);

    // What a stand-in reports as time goes on is delivered in the same frame.
    auto proxy = std::make_shared<RecordingProxy>(w.e());
    standIn->proxy = proxy;
    // Read before the frame runs; a call put off to the following frame would record a higher
    // count.
    const uint64_t frame = w.e().time().frameCount;
    w.frames(1);
    ASSERT_EQ(proxy->got.size(), 1u);
    EXPECT_EQ(standIn->times.back(), w.e().time().gameTime);
    EXPECT_EQ(proxy->got[0].frame, frame);
    // desktop is declared after the world and so destroyed before it; the engine must let go of
    // the pointer first.
    w.e().setJavaBridge(nullptr);
}
