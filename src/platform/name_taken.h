// What takes a name that the run needs for a new file: one answer, which the lines of a refused
// change and of the plan, and the plan's JSON, put in their own words.
#pragma once

#include <string_view>

#include "platform/directory.h"

namespace quelbra {

enum class NameTaker {
  Directory,
  LinkOrSpecialFile,  // a symbolic link or other reparse point, a FIFO, a device, a socket
  HiddenFile,         // a regular file that no search finds
  OtherFile,
};

[[nodiscard]] NameTaker NameTakerOf(const DirectoryEntry& entry);

// "a directory", "a hidden file": what the lines say takes the name.
[[nodiscard]] std::string_view TakerWords(NameTaker taker);

}  // namespace quelbra
