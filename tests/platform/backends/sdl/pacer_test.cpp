#include "platform/backends/sdl/pacer.h"

#include <gtest/gtest.h>

#include <algorithm>

using eng::sdl::FramePacer;

namespace {

// Drives a pacer as the window does, on a clock that only moves by waiting and drawing: each frame
// draws (unless the pacer lets it skip) and then waits until the next frame is due.
struct Session {
    FramePacer pacer{0.1, 3};
    double clock = 0;
    int frames = 0, draws = 0, undrawnRun = 0, longestUndrawn = 0;
    void play(double until, double drawCost) {
        while (clock < until) {
            if (frames > 0) pacer.ran(clock);
            if (frames == 0 || !pacer.maySkipDraw(clock)) {
                clock += drawCost;
                pacer.drawn();
                ++draws;
                undrawnRun = 0;
            } else {
                longestUndrawn = std::max(longestUndrawn, ++undrawnRun);
            }
            clock += pacer.wait(clock);
            ++frames;
        }
    }
};

}  // namespace

TEST(FramePacer, GameTimeFollowsTheClockAndCatchesUpOnlyABoundedNumberOfFrames) {
    struct Case {
        double drawCost;
        double perSecond;  // frames per second of the clock once the first picture is up
        int longestUndrawn;
    };
    const Case cases[] = {
        {0.01, 10, 0},  // quick drawing: one frame per step, each drawn
        {0.25, 10, 2},  // slow drawing: late frames run undrawn and the game keeps up with the clock
        {1.0, 3, 2},    // too slow to keep up: 3 frames per picture; the rest of the time is let go
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drawCost);
        Session s;
        s.play(10, c.drawCost);
        EXPECT_NEAR(s.frames, c.perSecond * (10 - c.drawCost), 2);
        EXPECT_EQ(s.longestUndrawn, c.longestUndrawn);
    }
}

TEST(FramePacer, NoFrameIsDueWhilePausedAndResumingOwesNothing) {
    FramePacer p(0.1, 3);
    EXPECT_EQ(p.wait(5.0), 0);
    p.ran(5.0);
    EXPECT_NEAR(p.wait(5.02), 0.08, 1e-9);
    p.pause();
    EXPECT_GT(p.wait(9.0), 0);  // focus lost: frames stop however long it lasts
    p.resume(9.0);
    EXPECT_EQ(p.wait(9.0), 0);
    p.ran(9.0);
    // After the pause the next frame is a step away, not a burst of the four seconds missed.
    EXPECT_NEAR(p.wait(9.0), 0.1, 1e-9);
    EXPECT_FALSE(p.maySkipDraw(9.0));
}
