// Fixed game frames against the real clock. The game always steps 1/60 s per frame, so a session is the
// same however fast the machine draws; the window waits until a frame is due, runs late frames back to
// back without drawing between them (at most `maxBehind` frames per picture), and lets go of a debt
// longer than that so that a stall does not jump the battle. While paused (focus lost) no frame is due.
#pragma once

namespace eng::sdl {

class FramePacer {
public:
    explicit FramePacer(double step = 1.0 / 60.0, int maxBehind = 4) : step_(step), maxBehind_(maxBehind) {}
    // Seconds until the next frame is due (0: run it now; paused: one step, to poll again).
    double wait(double now);
    // A frame ran at `now`.
    void ran(double now);
    // Whether the next frame is already due, so drawing now can be skipped; at most maxBehind frames
    // run between two pictures.
    bool maySkipDraw(double now) const { return started_ && now >= next_ && undrawn_ < maxBehind_; }
    void drawn() { undrawn_ = 0; }
    void pause() { paused_ = true; }
    void resume(double now) {
        if (paused_) next_ = now;
        paused_ = false;
    }
    bool paused() const { return paused_; }
    double step() const { return step_; }

private:
    double step_;
    int maxBehind_;
    double next_ = 0;
    bool started_ = false;
    bool paused_ = false;
    int undrawn_ = 0;
};

}  // namespace eng::sdl
