// The window's frame times for --frame-stats: kept only when asked for, since a session of hours would
// otherwise hold two numbers per frame for nothing.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace naval {

class FrameStats {
public:
    explicit FrameStats(bool enabled) : enabled_(enabled) {}

    // A picture drawn from `start` to `end` (seconds on a steady clock).
    void presented(double start, double end) {
        if (!enabled_) return;
        if (lastPresent_ > 0) intervals_.push_back(end - lastPresent_);
        drawing_.push_back(end - start);
        if (firstPresent_ == 0) firstPresent_ = end;
        lastPresent_ = end;
        ++presents_;
    }
    size_t samples() const { return intervals_.size() + drawing_.size(); }

    // The line printed at exit.
    std::string summary(int64_t gameFrames) const {
        const double span = lastPresent_ - firstPresent_;
        const double fps = span > 0 ? double(presents_ - 1) / span : 0;
        char line[256];
        std::snprintf(
            line, sizeof line,
            "frame stats: %lld game frames, %lld drawn in %.1f s (%.1f fps); frame time median %.2f ms, "
            "p99 %.2f ms; drawing median %.2f ms, p99 %.2f ms",
            (long long)gameFrames, (long long)presents_, span, fps, 1000 * percentile(intervals_, 0.5),
            1000 * percentile(intervals_, 0.99), 1000 * percentile(drawing_, 0.5),
            1000 * percentile(drawing_, 0.99));
        return line;
    }

    // The smallest value that at least the fraction `p` of `v` is at or below.
    static double percentile(std::vector<double> v, double p) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        size_t i = size_t(std::ceil(p * double(v.size())));
        return v[std::min(i > 0 ? i - 1 : 0, v.size() - 1)];
    }

private:
    bool enabled_;
    int64_t presents_ = 0;
    double firstPresent_ = 0, lastPresent_ = 0;
    std::vector<double> intervals_, drawing_;
};

}  // namespace naval
