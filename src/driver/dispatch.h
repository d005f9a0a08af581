#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/releases.h"
#include "records/data_file.h"

namespace quelbra {

// Runs every check that applies to the data file, in the table's order; the checks are not
// alternatives, so users.dat from v4.4a can be converted twice. A check first judges what
// earlier runs left (JudgeUpgrade): a step already done is not made again, and a data file that
// cannot be told apart from an upgraded one beside its backup is left alone.
void DispatchConversion(std::string_view targetName, FromVersion fromVersion);

// Makes, changing nothing, the checks of the first change that DispatchConversion would make to
// the data file (a step, or a step made again from the backup), judged as it judges them: so that
// a stop they foresee comes before the .new file is deleted. Nothing where it changes nothing.
void CheckFirstChangeCanStart(std::string_view targetName, FromVersion fromVersion);

// How to put the backup of a data file back, by the names as they are stored: "mv spells.bkp
// spells.dat".
std::string MoveBackCommand(const DataFile& file);
// The same, with what follows: "mv spells.bkp spells.dat, put the shipped spells.new beside it,
// and run Quelbra again."
std::string PutBackAdvice(const DataFile& file);

// Runs one step of a data file, with its line, and the line of an owner refused.
void RunConversionStep(const DataFile& file, std::size_t step);

// The line of a step: "Spells.dat file upgraded from v4.4a to v4.7a.", with "already " after
// "file " where it was done before.
[[nodiscard]] std::string UpgradeLine(const DataFile& file, std::size_t step, bool already = false);

// The size test: whether the file is there and its length a whole multiple of the record length
// (an empty file is). Exact on the integer length, whatever its size; it reads no file.
[[nodiscard]] bool HasWholeRecords(std::string_view name, int recordLength);

// The steps after `step` of a data file whose earlier step an interrupted run finished: each that
// its size test passes.
void RunFollowingSteps(const DataFile& file, std::size_t step);

}  // namespace quelbra
