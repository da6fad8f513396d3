// The window's frame statistics: nothing is kept without --frame-stats; with it the summary's medians and
// 99th percentiles are those of the frames drawn.
#include "app/client/frame_stats.h"

#include <gtest/gtest.h>

TEST(FrameStats, KeepNothingUnlessAskedAndSummariseWhatWasDrawn) {
    naval::FrameStats off(false);
    for (int i = 0; i < 3600; ++i) off.presented(i / 60.0, i / 60.0 + 0.005);
    EXPECT_EQ(off.samples(), 0u);

    naval::FrameStats on(true);
    // 101 pictures 20 ms apart, each drawn in 5 ms, but one frame of 40 ms and one drawing of 9 ms.
    double t = 1;
    for (int i = 0; i <= 100; ++i) {
        t += i == 50 ? 0.040 : 0.020;
        on.presented(t - (i == 70 ? 0.009 : 0.005), t);
    }
    EXPECT_EQ(on.samples(), 201u);
    EXPECT_EQ(on.summary(120),
              "frame stats: 120 game frames, 101 drawn in 2.0 s (49.5 fps); frame time median "
              "20.00 ms, p99 20.00 ms; drawing median 5.00 ms, p99 5.00 ms");

    struct Case {
        std::vector<double> v;
        double p, expected;
    };
    const Case cases[] = {{{}, 0.5, 0}, {{3, 1, 2}, 0.5, 2}, {{1, 2, 3, 4}, 0.99, 4}, {{5}, 0, 5}};
    for (const Case& c : cases) EXPECT_EQ(naval::FrameStats::percentile(c.v, c.p), c.expected);
}
