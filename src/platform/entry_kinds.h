// The words of a directory entry's kind: its keyword in the plan's JSON and the text of a line
// that names what has taken a name.
#pragma once

#include <array>
#include <string_view>

#include "platform/directory.h"
#include "platform/enum_rows.h"

namespace quelbra {

struct EntryKindWords {
  EntryKind value;
  std::string_view keyword;
  std::string_view text;
};

inline constexpr std::array<EntryKindWords, 3> kEntryKinds = {{
    {EntryKind::File, "file", "another file"},
    {EntryKind::Directory, "directory", "a directory"},
    {EntryKind::Other, "special", "a link or special file"},
}};
static_assert(RowPerValue(kEntryKinds, EntryKind::Other), "a row for each kind, in its order");

[[nodiscard]] constexpr const EntryKindWords& WordsOf(EntryKind kind) {
  return RowWithValue(kEntryKinds, kind);
}

}  // namespace quelbra
