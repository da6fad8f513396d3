// The state of an engine as one JSON object: the loaded scene's name, its objects (with the ones kept
// across loads) and every key of the profile store.
#pragma once

#include <nlohmann/json.hpp>

namespace eng {

class Engine;
class Object;

nlohmann::json dumpObject(Object& o);
nlohmann::json dumpEngine(Engine& e);

}  // namespace eng
