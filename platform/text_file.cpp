#include "platform/text_file.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace eng {

std::optional<std::string> readTextFile(const std::string& path, std::string* why) {
    // A folder opens as a stream on Linux and reads as empty, which would pass for an empty file.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        *why = "is a folder, not a file";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    if (in) ss << in.rdbuf();
    if (!in || in.bad()) {
        *why = "cannot be read";
        return std::nullopt;
    }
    return ss.str();
}

}  // namespace eng
