#include "platform/backends/sdl/pacer.h"

namespace eng::sdl {

double FramePacer::wait(double now) {
    if (paused_) return step_;
    if (!started_) {
        started_ = true;
        next_ = now;
    }
    return next_ > now ? next_ - now : 0;
}

void FramePacer::ran(double now) {
    next_ += step_;
    ++undrawn_;
    // Further behind than the frames it may run back to back: the rest of the time is let go (never
    // the input, which every frame takes as it comes).
    if (now - next_ > maxBehind_ * step_) next_ = now - maxBehind_ * step_;
}

}  // namespace eng::sdl
