/*
 * Opens and parses a JSON file and moves one named object out of it.
 */
#include "platform/backends/sdl/list_file.h"

#include <fstream>
#include <stdexcept>

namespace eng::sdl {

nlohmann::json readListFile(const std::string& path, const std::string& key, const std::string& shape) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error(path + ": cannot be read");
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(in);
    } catch (const std::exception& e) {
        throw std::runtime_error(path + ": not valid JSON: " + e.what());
    }
    // The tests run left to right, so doc[key], which would insert a missing key, is reached only
    // once the key exists.
    if (!doc.is_object() || !doc.contains(key) || !doc[key].is_object())
        throw std::runtime_error(path + ": expected " + shape);
    return std::move(doc[key]);
}

}  // namespace eng::sdl
