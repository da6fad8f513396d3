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

void Log::dropOldestHalf() {
    const size_t most = lines_.size() + deferred_.size();
    const size_t half = most / 2;
    // The oldest half, of both kinds: the deferred lines standing before `half`, and text lines for
    // the rest.
    size_t deferredGone = 0;
    for (size_t hi = deferred_.size(); deferredGone < hi;) {
        const size_t mid = (deferredGone + hi) / 2;
        if (position(mid) < half)
            deferredGone = mid + 1;
        else
            hi = mid;
    }
    const size_t textGone = half - deferredGone;

    // From the first drop on there is a string for every line the log can hold and room in its
    // lists, whatever the mix of text and deferred lines to come: later lines allocate nothing.
    lines_.reserve(most);
    deferred_.reserve(most);
    const size_t strings = std::max(lines_.size() + spare_.size(), most);
    spare_.reserve(strings);
    while (lines_.size() + spare_.size() < strings) {
        spare_.emplace_back();
        spare_.back().reserve(kLineRoom);
    }

    for (size_t k = 0; k < textGone; ++k) spare_.push_back(std::move(lines_[k]));
    lines_.erase(lines_.begin(), lines_.begin() + long(textGone));
    deferred_.dropOldest(deferredGone);  // never turned into text
    textGone_ += textGone;
    dropped_ += half;
}

void Log::DeferredRing::grow(size_t n) {
    std::vector<Deferred> slots(n);
    for (size_t k = 0; k < size_; ++k) slots[k] = (*this)[k];
    slots_.swap(slots);
    head_ = 0;
}

std::string& Log::newLine(size_t size) {
    makeRoom();
    if (spare_.empty()) {
        lines_.emplace_back();
        lines_.back().reserve(std::max(size, kLineRoom));
    } else {
        lines_.push_back(std::move(spare_.back()));
        spare_.pop_back();
    }
    ++textWritten_;
    return lines_.back();
}

void Log::append(const std::string& line, bool toSink) {
    newLine(line.size()).assign(line);
    // The sink may write to the log itself, so it gets the caller's line, not an element of lines_.
    if (sink && toSink) sink(line);
}

void Log::append(std::string&& line, bool toSink) {
    if (!spare_.empty() || (sink && toSink) || line.capacity() < kLineRoom) {
        append(static_cast<const std::string&>(line), toSink);
        return;
    }
    makeRoom();
    lines_.push_back(std::move(line));
    ++textWritten_;
}

void Log::append(Deferred& d) {
    if (sink && detailToSink) {
        // Printed now, so kept as text. The sink may write to the log itself: while it runs the text
        // is out of sinkText_, so a line it writes cannot overwrite the one it was given.
        std::string text = std::move(sinkText_);
        text.clear();
        d.format(text, d.data);
        append(text, true);
        sinkText_ = std::move(text);
        return;
    }
    makeRoom();
    d.textBefore = textWritten_;
    deferred_.push_back(d);
}

void Log::formatDeferred() const {
    if (deferred_.empty()) return;
    // From the back: each text line moves up past the deferred lines written after it, and each
    // deferred line is formatted into the place it leaves.
    size_t text = lines_.size();
    size_t k = deferred_.size();
    lines_.resize(text + k);
    for (size_t i = lines_.size(); k > 0;) {
        --i;
        if (position(k - 1) != i) {
            lines_[i] = std::move(lines_[--text]);
            continue;
        }
        const Deferred& d = deferred_[--k];
        std::string& out = lines_[i];
        if (out.capacity() < kLineRoom && !spare_.empty()) {
            out = std::move(spare_.back());
            spare_.pop_back();
        }
        out.clear();
        d.format(out, d.data);
    }
    textWritten_ += deferred_.size();
    deferred_.clear();
}

bool Log::contains(const std::string& line) const {
    formatDeferred();
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

}  // namespace eng
