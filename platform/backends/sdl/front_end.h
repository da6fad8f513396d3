// The desktop's window behind eng::Window: an SDL2 window with its GL context, the painter and its text
// cache, and SDL2_mixer's sound.
#pragma once

#include <memory>

#include "platform/window.h"

namespace eng::sdl {

// Throws std::runtime_error with SDL's reason when no window or GL context can be made.
std::unique_ptr<eng::Window> openWindow(const WindowOptions& options);

}  // namespace eng::sdl
