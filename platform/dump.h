// The state of an engine as one JSON object: the loaded scene's name, its objects (with the ones kept
// across loads) and every key of the profile store.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace eng {

class Engine;
class Object;

nlohmann::json dumpObject(Object& o);
nlohmann::json dumpEngine(Engine& e);
// dumpEngine as indented JSON text. Bytes that are not UTF-8 (a "Nickname" changed outside the game,
// say) come out as U+FFFD: the rest of the dump is worth more than failing over one value.
std::string dumpText(Engine& e);

}  // namespace eng
