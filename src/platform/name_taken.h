// What takes a name that the run needs for a new file: one answer, which the lines of a refused
// change and of the plan, and the plan's JSON, put in their own words.
#pragma once

#include <array>
#include <string_view>

#include "platform/directory.h"
#include "platform/enum_rows.h"

namespace quelbra {

enum class NameTaker {
  Directory,
  LinkOrSpecialFile,  // a symbolic link or other reparse point, a FIFO, a device, a socket
  HiddenFile,         // a regular file that no search finds
  OtherFile,
};

[[nodiscard]] NameTaker NameTakerOf(const DirectoryEntry& entry);

// Its keyword in the plan's JSON, and what the lines say takes the name.
struct NameTakerWords {
  NameTaker value;
  std::string_view keyword;
  std::string_view text;
};
inline constexpr std::array<NameTakerWords, 4> kNameTakers = {{
    {NameTaker::Directory, "directory", "a directory"},
    {NameTaker::LinkOrSpecialFile, "special", "a link or special file"},
    {NameTaker::HiddenFile, "file", "a hidden file"},
    {NameTaker::OtherFile, "file", "another file"},
}};
static_assert(RowPerValue(kNameTakers, NameTaker::OtherFile), "a row for each taker, in its order");

[[nodiscard]] constexpr const NameTakerWords& WordsOf(NameTaker taker) {
  return RowWithValue(kNameTakers, taker);
}

}  // namespace quelbra
