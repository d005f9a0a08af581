// The order of stored names, the same on every platform (inside the platform layer only).
#pragma once

#include <string>
#include <string_view>

namespace quelbra {

// The order of a search: byte order of the lower-cased names, names equal but for case in byte
// order.
bool LowerCaseLess(std::string_view a, std::string_view b);

}  // namespace quelbra
