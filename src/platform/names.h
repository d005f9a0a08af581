// Matching of stored names, the same on every platform (inside the platform layer only).
#pragma once

#include <string>
#include <string_view>

namespace quelbra {

// Whether the whole name matches the pattern, in which `*` stands for any run of characters and
// `?` for any one; both should be lower-cased already.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// The order of a search: byte order of the lower-cased names, names equal but for case in byte
// order.
bool LowerCaseLess(std::string_view a, std::string_view b);

}  // namespace quelbra
