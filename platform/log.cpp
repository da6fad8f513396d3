#include "platform/log.h"

#include <algorithm>

namespace eng {

void Log::write(const std::string& line) {
    if (lines_.size() >= keep && !lines_.empty()) lines_.erase(lines_.begin(), lines_.begin() + lines_.size() / 2);
    lines_.push_back(line);
    if (sink) sink(line);
}

bool Log::contains(const std::string& line) const {
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

}  // namespace eng
