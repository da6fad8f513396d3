// Helper for the analytics SIGKILL test: analytics_reporter OUTBOX URL FROM TO reports the events
// "kill_test" {"n": FROM} .. {"n": TO - 1} through the durable client, flushing every third, and prints
// "reported N" only once the event is durable, so every printed event must reach the server in the end.
// Then it closes the client (a bounded try to deliver the rest), prints "left N" with the events still in
// the outbox, and exits 0.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/backends/http/curl_transport.h"
#include "platform/durable_analytics.h"
#include "platform/store.h"
#include "support/quick_analytics.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s OUTBOX URL FROM TO\n", argv[0]);
        return 2;
    }
    eng::AnalyticsSettings s = quickAnalytics(argv[2]);
    s.exitGrace = 2;
    try {
        eng::DurableAnalytics analytics(argv[1], s, eng::makeCurlTransport(), nullptr);
        const long from = std::strtol(argv[3], nullptr, 10), to = std::strtol(argv[4], nullptr, 10);
        for (long n = from; n < to; ++n) {
            analytics.reportEvent("kill_test", {{"n", int64_t{n}}});
            if (n % 3 == 2) analytics.flush();
            // An event the outbox could not take at once (the uploader held its lock for longer than the
            // game waits) is in memory, which a kill loses; it is printed once it is durable.
            while (analytics.counts().inMemory > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                analytics.flush();
            }
            // Unbuffered: a line the test reads is an event that was durable before the kill.
            std::string line = "reported " + std::to_string(n) + "\n";
            if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        analytics.close();
        std::printf("left %zu\n", eng::AnalyticsOutbox(argv[1], s.outboxLimit).count());
    } catch (const eng::StoreError& e) {
        std::fprintf(stderr, "analytics_reporter: %s\n", e.what());
        return 1;
    }
    return 0;
}
