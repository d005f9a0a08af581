// The six data files of the game, each with its steps to v4.7a.
#pragma once

#include <span>
#include <string_view>

#include "records/data_file.h"

namespace quelbra {

extern const DataFile kSpellFile;
extern const DataFile kMonsterFile;
extern const DataFile kNonPlayerFile;
extern const DataFile kTreasureFile;
extern const DataFile kRoomFile;
// Two steps: v4.4a to v4.5a, then v4.5a to v4.7a.
extern const DataFile kUserFile;

// In the order of the dispatch's checks.
[[nodiscard]] std::span<const DataFile* const> DataFiles();

// The data file of exactly this name (lower case); null for any other name.
[[nodiscard]] const DataFile* DataFileNamed(std::string_view name);

}  // namespace quelbra
