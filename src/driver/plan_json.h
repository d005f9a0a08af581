// The plan for programs: one JSON object a directory, on one line (JSON Lines), with the keys in
// the order of doc/plan.schema.json.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace quelbra {

// A file name as the object holds it. A name is bytes and a JSON string holds characters, so a
// name that is no UTF-8 becomes the array of its byte values, as journald gives such fields.
nlohmann::ordered_json JsonName(std::string_view name);

// The object as one line, without its line end. Everything beyond ASCII is escaped, so that no C1
// control or DEL of a name reaches a terminal raw. Throws nlohmann::json::type_error on a string
// that is no UTF-8: JsonName keeps names from being one.
std::string JsonLine(const nlohmann::ordered_json& object);

// The keywords of the enumerations that the object spells itself, each in the order of its enum.
struct JsonKeywords {
  std::vector<std::string_view> stopKinds;
  std::vector<std::string_view> stopOperations;
  std::vector<std::string_view> lineKinds;
  std::vector<std::string_view> operationKinds;
};
[[nodiscard]] JsonKeywords Keywords();

}  // namespace quelbra
