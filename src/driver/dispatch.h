#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "driver/dialogue.h"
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

// From here on, where `refuse`, a data file whose .new is there but that no check converts, finishes
// or proves upgraded, and that is no whole number of v4.7a records, contradicts the release
// chosen: the run stops (status 4) before it changes anything more. For scripted runs and their
// plans; a run answered by keys goes on as ever.
void RefuseContradictedReleases(bool refuse);
[[nodiscard]] bool RefusingContradictedReleases();

// The record length of the data file in a release: the old layout of the first check that
// converts it from there, else v4.7a's.
[[nodiscard]] int RecordLengthIn(const DataFile& file, FromVersion release);

// Whether a check that the release makes converts a data file of this length: the old layout of
// one of its checks of the file fits it (v4.4a's second user step converts a v4.5a users.dat).
[[nodiscard]] bool ReleaseConverts(const DataFile& file, FromVersion release, std::uint64_t length);

// The releases before v4.7a whose layout a data file of this length is whole records of:
// "--from=4.4a", "--from=4.4a or --from=4.5a"; empty where none.
[[nodiscard]] std::string ReleasesFitting(const DataFile& file, std::uint64_t length);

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
