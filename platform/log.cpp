#include "platform/log.h"

#include <algorithm>

namespace eng {

void Log::write(const std::string& line) {
    write(std::string(line));
}

void Log::write(std::string&& line) {
    append(std::move(line), true);
}

void Log::detail(const std::string& line) {
    detail(std::string(line));
}

void Log::detail(std::string&& line) {
    append(std::move(line), detailToSink);
}

void Log::append(std::string&& line, bool toSink) {
    if (lines_.size() >= keep && !lines_.empty())
        lines_.erase(lines_.begin(), lines_.begin() + lines_.size() / 2);
    if (sink && toSink) {
        // The sink may write to the log itself, so it gets its own copy, not an element of lines_.
        lines_.push_back(line);
        sink(line);
        return;
    }
    lines_.push_back(std::move(line));
}

bool Log::contains(const std::string& line) const {
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

}  // namespace eng
