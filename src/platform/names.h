// File names as the game takes them: A to Z for a to z, and the patterns of its searches.
#pragma once

#include <string>
#include <string_view>

namespace quelbra {

[[nodiscard]] std::string LowerCase(std::string_view text);

// Whether a lower-cased name matches a lower-cased pattern of `*` and `?`, as the search
// matches them.
[[nodiscard]] bool MatchesPattern(std::string_view pattern, std::string_view name);

}  // namespace quelbra
