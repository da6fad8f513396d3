// The engine log: plain lines, no levels, no prefixes. Tests read the lines back.
#pragma once

#include <functional>
#include <string>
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
    const std::vector<std::string>& lines() const { return lines_; }
    bool contains(const std::string& line) const;
    void clear() { lines_.clear(); }
    // Called with every line as it is written (the runner prints them).
    std::function<void(const std::string&)> sink;
    bool detailToSink = true;
    // Lines kept in memory at most; older ones are dropped (long simulations).
    size_t keep = 100000;

    // Lines dropped so far to stay within `keep`; from the first drop on, new lines reuse the
    // storage of dropped ones.
    size_t dropped() const { return dropped_; }

private:
    // The least storage a kept line gets: the game's lines are shorter, so a reused string never grows.
    static constexpr size_t kLineRoom = 63;
    size_t dropped_ = 0;
    void append(std::string&& line, bool toSink);
    void append(const std::string& line, bool toSink);
    void dropOldest();
    std::vector<std::string> lines_;
    // The strings of dropped lines, whose storage new lines reuse: a long run writes without allocating.
    std::vector<std::string> spare_;
};

}  // namespace eng
