// Reading, writing and copying registered fields by their kind.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "platform/registry.h"

namespace eng {

// Copies a field's value between two components of the same type (references copied as they are).
void copyField(const FieldInfo& f, Component& dst, const Component& src);
// The field's value as JSON; references are written as {"ref": name} or null.
nlohmann::json fieldToJson(const FieldInfo& f, Component& c);
// Sets a non-reference field from JSON; returns an empty string or what is wrong with the value.
std::string fieldFromJson(const FieldInfo& f, Component& c, const nlohmann::json& v);
bool isReferenceKind(FieldKind k);
// A JSON integer that fits 32 bits (a huge unsigned one does not wrap into range).
bool readInt32(const nlohmann::json& v, int32_t* out);

}  // namespace eng
