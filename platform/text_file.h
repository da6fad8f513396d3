// Reading a whole file, with the reasons a path cannot be used told apart for the error message.
#pragma once

#include <optional>
#include <string>

namespace eng {

// The file's bytes, or nothing with `why` set to "is a folder, not a file" or "cannot be read".
std::optional<std::string> readTextFile(const std::string& path, std::string* why);

}  // namespace eng
