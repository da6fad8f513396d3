// The engine log: plain lines, no levels, no prefixes. Tests read the lines back.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace eng {

class Log {
public:
    void write(const std::string& line);
    void write(std::string&& line);  // takes the text over: no copy for a line built to be written
    // A line for whoever follows a run closely (a bot's steering on every probe): kept in lines()
    // exactly like the others, handed to the sink only while detailToSink is set.
    void detail(const std::string& line);
    void detail(std::string&& line);
    // The same line kept as the data it is made of and turned into text by Format(out, data) only
    // when someone reads it (lines(), contains(), or the sink while detailToSink is set): a line
    // written by every bot on every frame costs a copy of a few bytes while nobody looks. The data is
    // copied (keep texts in it by value, not by pointer); Format appends to out and only builds text.
    static constexpr size_t kDetailBytes = 48;
    template <auto Format, class T>
    void detail(const T& data) {
        static_assert(std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T> &&
                          sizeof(T) <= kDetailBytes,
                      "a detail line's data is a few plain bytes");
        Deferred d;
        d.format = [](std::string& out, const unsigned char* bytes) {
            T value;
            std::memcpy(&value, bytes, sizeof value);
            Format(out, value);
        };
        std::memcpy(d.data, &data, sizeof data);
        append(d);
    }

    // The kept lines, oldest first. Lines written later are read by calling again: deferred ones
    // get their text in the call.
    const std::vector<std::string>& lines() const {
        formatDeferred();
        return lines_;
    }
    bool contains(const std::string& line) const;
    void clear() {
        lines_.clear();
        deferred_.clear();
        textGone_ = textWritten_;
    }
    // Called with every line as it is written (the runner prints them).
    std::function<void(const std::string&)> sink;
    bool detailToSink = true;
    // Lines kept in memory at most; older ones are dropped (long simulations).
    size_t keep = 100000;

    // Lines dropped so far to stay within `keep`; from the first drop on, new lines reuse the
    // storage of dropped ones.
    size_t dropped() const { return dropped_; }

private:
    // A detail line not turned into text yet.
    struct Deferred {
        uint64_t textBefore = 0;  // lines put into lines_ before this one was written, over the whole run
        void (*format)(std::string& out, const unsigned char* data) = nullptr;
        unsigned char data[kDetailBytes];
    };
    // The deferred lines, oldest first, in a ring: dropping the oldest moves none of the others.
    class DeferredRing {
    public:
        size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        const Deferred& operator[](size_t k) const { return slots_[slot(k)]; }
        void push_back(const Deferred& d) {
            if (size_ == slots_.size()) grow(std::max<size_t>(2 * size_, 64));
            slots_[slot(size_++)] = d;
        }
        void dropOldest(size_t n) {
            head_ = slot(n);
            size_ -= n;
        }
        void clear() { head_ = size_ = 0; }
        void reserve(size_t n) {
            if (n > slots_.size()) grow(n);
        }

    private:
        size_t slot(size_t k) const {
            const size_t i = head_ + k;
            return i < slots_.size() ? i : i - slots_.size();
        }
        void grow(size_t n);
        std::vector<Deferred> slots_;
        size_t head_ = 0, size_ = 0;
    };
    // The least storage a kept line gets: the game's lines are shorter, so a reused string never grows.
    static constexpr size_t kLineRoom = 63;
    void append(std::string&& line, bool toSink);
    void append(const std::string& line, bool toSink);
    void append(Deferred& d);
    // Keeps the log within `keep`: a full log drops its oldest half.
    void makeRoom() {
        const size_t n = lines_.size() + deferred_.size();
        if (n >= keep && n > 0) dropOldestHalf();
    }
    void dropOldestHalf();
    // A kept text line at the end, to be filled: room for `size` bytes and at least for a usual line,
    // so that once the line is dropped its string takes the next lines without growing.
    std::string& newLine(size_t size);
    // Where deferred line k stands among all the kept lines.
    size_t position(size_t k) const { return size_t(deferred_[k].textBefore - textGone_) + k; }
    // Puts the deferred lines into lines_ as text, each in its place.
    void formatDeferred() const;

    // The kept lines are lines_ and deferred_ merged: each deferred line comes after the text lines
    // written before it. Mutable: reading turns deferred lines into text, which changes no line.
    mutable std::vector<std::string> lines_;
    mutable DeferredRing deferred_;
    mutable uint64_t textWritten_ = 0;  // lines put into lines_ so far
    uint64_t textGone_ = 0;             // of those, the ones dropped or cleared
    size_t dropped_ = 0;
    // The strings of dropped lines, whose storage new lines reuse: a long run writes without allocating.
    mutable std::vector<std::string> spare_;
    std::string sinkText_;  // a deferred line's text for the sink, kept for its storage
};

}  // namespace eng
