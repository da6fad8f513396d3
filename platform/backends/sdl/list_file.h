// The client's small JSON lists (sprite shapes, pictures, animation clips): each file is an object that
// holds one object of entries under its own key.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace eng::sdl {

// The object under `key` in the JSON file at `path`. Throws std::runtime_error "<path>: cannot be read",
// "<path>: not valid JSON: ..." or, when there is no such object, "<path>: expected <shape>".
nlohmann::json readListFile(const std::string& path, const std::string& key, const std::string& shape);

}  // namespace eng::sdl
