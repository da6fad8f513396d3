#include "platform/log.h"

#include <algorithm>

namespace eng {

void Log::write(const std::string& line) {
    append(line, true);
}

void Log::write(std::string&& line) {
    append(std::move(line), true);
}

void Log::detail(const std::string& line) {
    append(line, detailToSink);
}

void Log::detail(std::string&& line) {
    append(std::move(line), detailToSink);
}

void Log::dropOldest() {
    if (lines_.size() < keep || lines_.empty()) return;
    const size_t half = lines_.size() / 2;
    spare_.reserve(spare_.size() + half);  // once: a full log drops the same number every time
    for (size_t k = 0; k < half; ++k) spare_.push_back(std::move(lines_[k]));
    dropped_ += half;
    lines_.erase(lines_.begin(), lines_.begin() + long(half));
}

void Log::append(const std::string& line, bool toSink) {
    dropOldest();
    if (spare_.empty()) {
        // Room for a usual line whatever this one's length, so that once its line is dropped the
        // string takes the next lines without growing.
        lines_.emplace_back();
        lines_.back().reserve(std::max(line.size(), kLineRoom));
        lines_.back().assign(line);
    } else {
        lines_.push_back(std::move(spare_.back()));
        spare_.pop_back();
        lines_.back().assign(line);
    }
    // The sink may write to the log itself, so it gets the caller's line, not an element of lines_.
    if (sink && toSink) sink(line);
}

void Log::append(std::string&& line, bool toSink) {
    if (!spare_.empty() || (sink && toSink) || line.capacity() < kLineRoom) {
        append(static_cast<const std::string&>(line), toSink);
        return;
    }
    dropOldest();
    lines_.push_back(std::move(line));
}

bool Log::contains(const std::string& line) const {
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

}  // namespace eng
