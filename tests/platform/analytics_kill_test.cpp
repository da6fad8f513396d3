// The game process SIGKILLed while it reports and uploads, then started again: every event it reported
// reaches the server, and no event is acknowledged twice except when the kill (or the exit's bounded
// wait) came between the server's answer and the outbox forgetting the batch: an answer the client
// never got to act on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "support/temp_dir.h"
#include "support/tracking_server.h"

namespace {

// The reporter child of this test, killable from the server's threads and the test's.
class Child {
public:
    pid_t start(const std::string& outbox, const std::string& url, int from, int to, int* readFd) {
        int out[2];
        if (pipe(out) != 0) return -1;
        pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::string a = std::to_string(from), b = std::to_string(to);
            execl(ANALYTICS_REPORTER, ANALYTICS_REPORTER, outbox.c_str(), url.c_str(), a.c_str(), b.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        *readFd = out[0];
        std::lock_guard lock(mutex_);
        pid_ = pid;
        return pid;
    }
    bool kill() {
        std::lock_guard lock(mutex_);
        return pid_ > 0 && ::kill(pid_, SIGKILL) == 0;
    }
    // After its output ended: a zombie keeps its pid until reaped, so no kill can reach another process.
    int reap() {
        pid_t pid;
        {
            std::lock_guard lock(mutex_);
            pid = pid_;
            pid_ = 0;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }

private:
    std::mutex mutex_;
    pid_t pid_ = 0;
};

}  // namespace

TEST(AnalyticsKill, KilledDuringUploadsAndRestartedEveryEventArrives) {
    const int total = 240;
    const int killRounds = 10;
    const std::string outbox = processTempDir("analytics_kill") + "/analytics.db";
    std::filesystem::remove(outbox);

    Child child;
    std::atomic<bool> killing{true};
    std::atomic<int> handlerKills{0};
    // Every fifth request of the killing rounds: the process dies while the server holds its batch.
    TrackingServer server([&](int i) {
        if (killing && i % 5 == 3 && child.kill()) {
            ++handlerKills;
            return TrackingServer::Answer{TrackingServer::Fault::None, 500};
        }
        return TrackingServer::Answer{};
    });

    std::mt19937 pick(7);
    std::set<int> reported;
    // Rounds whose last answer the client may not have acted on: killed, or closed with events left
    // (its bounded exit may have given up on a request the server was answering).
    std::map<int, bool> cutShort;
    int next = 0, timedKills = 0;
    bool finished = false;
    for (int round = 0; round < 60 && !finished; ++round) {
        killing = round < killRounds;
        int fd = -1;
        // The round rides in the address: a killed round's last request may reach the server after
        // the next round has begun, and must still count as the killed round's.
        const std::string url = server.url() + "?tag=" + std::to_string(round);
        ASSERT_GT(child.start(outbox, url, next, total, &fd), 0);
        std::thread timed;
        if (round < killRounds && round % 2 == 0) {
            int afterMs = std::uniform_int_distribution<int>(10, 90)(pick);
            timed = std::thread([&, afterMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
                if (child.kill()) ++timedKills;
            });
        }
        FILE* lines = fdopen(fd, "r");
        char buf[64];
        int n = 0, left = -1;
        while (std::fgets(buf, sizeof buf, lines)) {
            if (std::sscanf(buf, "reported %d", &n) == 1) {
                reported.insert(n);
                next = std::max(next, n + 1);
            }
            std::sscanf(buf, "left %d", &left);
        }
        std::fclose(lines);
        if (timed.joinable()) timed.join();
        int status = child.reap();
        cutShort[round] = WIFSIGNALED(status) || left != 0;
        if (!WIFSIGNALED(status)) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            finished = next >= total && left == 0;
        }
    }
    ASSERT_TRUE(finished);
    const int kills = handlerKills + timedKills;
    EXPECT_GE(kills, killRounds / 2);

    // Which event each acknowledged id carried, and the batches a round may have left unconfirmed: its
    // last request, when the round was cut short.
    auto batches = server.batches();
    std::map<int, size_t> lastOfRound;
    for (size_t i = 0; i < batches.size(); ++i) lastOfRound[batches[i].tag] = i;
    std::map<std::string, int> seen, confirmedSeen;
    std::set<int> received;
    for (size_t i = 0; i < batches.size(); ++i) {
        if (!batches[i].acknowledged) continue;
        bool unconfirmed = cutShort[batches[i].tag] && lastOfRound[batches[i].tag] == i;
        auto body = nlohmann::json::parse(batches[i].body);
        for (auto& e : body["batch"]) {
            std::string id = e["messageId"];
            received.insert(e["properties"]["n"].get<int>());
            ++seen[id];
            if (!unconfirmed) ++confirmedSeen[id];
        }
    }
    int duplicates = 0, confirmedDuplicates = 0;
    for (auto& [id, times] : seen) duplicates += times > 1;
    for (auto& [id, times] : confirmedSeen) confirmedDuplicates += times > 1;
    for (int n : reported) EXPECT_TRUE(received.count(n)) << "event " << n << " never reached the server";
    EXPECT_EQ(confirmedDuplicates, 0);
    std::cout << "kill test: " << reported.size() << " events reported, " << kills << " kills ("
              << handlerKills << " mid-upload), " << seen.size() << " events received (" << received.size()
              << " distinct n), " << duplicates << " ids acknowledged twice, " << batches.size()
              << " requests\n";
}
