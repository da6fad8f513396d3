// A tracking endpoint on 127.0.0.1 for the analytics tests: it takes {"batch": [...]} posts, records each
// batch with whether it was acknowledged (a 2xx the client could read), and plays the faults a test asks
// for. It can go down and come back on the same port.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

class TrackingServer {
public:
    enum class Fault {
        None,   // answer `status` at once
        Slow,   // answer 200 after `delay` seconds, past the client's timeout: not acknowledged
        Reset,  // status line and part of the body, then a TCP reset: not acknowledged
    };
    struct Answer {
        Answer(Fault f = Fault::None, int st = 200, double d = 0, std::string after = {})
            : fault(f), status(st), delay(d), retryAfter(std::move(after)) {}
        Fault fault;
        int status;
        double delay;
        std::string retryAfter;  // the Retry-After header's value; empty: none
    };
    struct Batch {
        std::string body;  // as the client meant it: httplib has undone a Content-Encoding
        std::string authorization;
        std::string contentEncoding;
        std::string userAgent;
        std::chrono::steady_clock::time_point arrived;
        std::vector<std::string> ids;  // the messageIds, in order
        bool acknowledged = false;
        int tag = 0;    // the request's "tag" query parameter (the kill test's round), else 0
        int index = 0;  // 0 for the first request
        nlohmann::json events = nlohmann::json::array();  // the batch's calls
    };

    using Plan = std::function<Answer(int index)>;
    // Decides from what the request holds.
    using Judge = std::function<Answer(const Batch&)>;

    // `plan` decides each request's answer from its index (0 first); it runs on the server's threads.
    explicit TrackingServer(Plan plan = nullptr) {
        if (plan) setPlan(std::move(plan));
        start();
    }
    // A new plan for the requests from now on; safe while the server runs.
    void setPlan(Plan plan) {
        setJudge([plan = std::move(plan)](const Batch& b) { return plan(b.index); });
    }
    void setJudge(Judge judge) {
        std::lock_guard lock(mutex_);
        judge_ = std::move(judge);
    }
    ~TrackingServer() { stop(); }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1/batch"; }

    void start() {
        server_ = std::make_unique<httplib::Server>();
        // Without it the answer's second segment waits for the client's delayed ack (40 ms): a window in
        // which the server counts a batch acknowledged that the client has not yet seen.
        server_->set_tcp_nodelay(true);
        server_->Post("/v1/batch",
                      [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
        if (port_ == 0) {
            port_ = server_->bind_to_any_port("127.0.0.1");
        } else {
            // Coming back up on the same port; the old socket may linger for a moment.
            for (int tries = 0; !server_->bind_to_port("127.0.0.1", port_) && tries < 100; ++tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void stop() {
        if (!server_) return;
        server_->stop();
        thread_.join();
        server_.reset();
    }

    std::vector<Batch> batches() const {
        std::lock_guard lock(mutex_);
        return batches_;
    }
    int requests() const {
        std::lock_guard lock(mutex_);
        return int(batches_.size());
    }
    // How many acknowledged batches carried each id.
    std::map<std::string, int> acknowledgedIds() const {
        std::map<std::string, int> seen;
        for (const Batch& b : batches())
            if (b.acknowledged)
                for (const std::string& id : b.ids) ++seen[id];
        return seen;
    }
    // Waits (up to `seconds`) until `n` different ids have been acknowledged.
    bool waitForAcknowledged(size_t n, double seconds = 10) const {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (acknowledgedIds().size() < n) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    void handle(const httplib::Request& req, httplib::Response& res) {
        Batch b;
        b.body = req.body;
        b.authorization = req.get_header_value("Authorization");
        b.contentEncoding = req.get_header_value("Content-Encoding");
        b.userAgent = req.get_header_value("User-Agent");
        b.arrived = std::chrono::steady_clock::now();
        // From the address, the sender's own: a dead process's request can still be read after the test
        // has moved on to the next sender.
        b.tag = req.has_param("tag") ? std::atoi(req.get_param_value("tag").c_str()) : 0;
        auto body = nlohmann::json::parse(req.body, nullptr, false);
        if (body.is_object() && body["batch"].is_array()) {
            b.events = body["batch"];
            for (auto& e : body["batch"]) b.ids.push_back(e.value("messageId", ""));
        }
        int index;
        Judge judge;
        {
            std::lock_guard lock(mutex_);
            index = b.index = int(batches_.size());
            batches_.push_back(b);
            judge = judge_;
        }
        Answer a = judge(b);
        if (!a.retryAfter.empty()) res.set_header("Retry-After", a.retryAfter);
        bool acknowledged = false;
        if (a.fault == Fault::Slow) {
            std::this_thread::sleep_for(std::chrono::duration<double>(a.delay));
            res.set_content("{}", "application/json");
        } else if (a.fault == Fault::Reset) {
            int fd = serverSocketOf(req.remote_port);
            res.set_content_provider(1000, "application/json", [fd](size_t, size_t, httplib::DataSink& sink) {
                sink.write("{\"succ", 6);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the part go out first
                // Disconnecting a TCP socket (connect to AF_UNSPEC) sends a reset, not an orderly end.
                sockaddr none{};
                none.sa_family = AF_UNSPEC;
                if (fd >= 0) connect(fd, &none, sizeof none);
                return false;  // abandons the response
            });
        } else {
            res.status = a.status;
            res.set_content("{}", "application/json");
            acknowledged = a.status >= 200 && a.status < 300;
        }
        std::lock_guard lock(mutex_);
        batches_[size_t(index)].acknowledged = acknowledged;
    }

    // The server's socket of the connection from `remotePort`, or -1. httplib does not hand out the
    // socket, so it is found among this process's descriptors.
    int serverSocketOf(int remotePort) const {
        int found = -1;
        DIR* fds = opendir("/proc/self/fd");
        if (!fds) return found;
        while (dirent* d = readdir(fds)) {
            int fd = std::atoi(d->d_name);
            sockaddr_in self{}, peer{};
            socklen_t ls = sizeof self, lp = sizeof peer;
            if (fd <= 2 || getsockname(fd, reinterpret_cast<sockaddr*>(&self), &ls) != 0 ||
                getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &lp) != 0 || self.sin_family != AF_INET)
                continue;
            if (ntohs(self.sin_port) == port_ && ntohs(peer.sin_port) == remotePort) found = fd;
        }
        closedir(fds);
        return found;
    }

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<Batch> batches_;
    Judge judge_ = [](const Batch&) { return Answer{}; };
};
