#include "driver/plan_json.h"

#include "platform/utf8.h"

namespace quelbra {

nlohmann::ordered_json JsonName(std::string_view name) {
  if (IsUtf8(name)) return std::string(name);
  nlohmann::ordered_json bytes = nlohmann::ordered_json::array();
  for (const char byte : name) bytes.push_back(static_cast<unsigned char>(byte));
  return bytes;
}

std::string JsonLine(const nlohmann::ordered_json& object) {
  return object.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::strict);
}

}  // namespace quelbra
