#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/releases.h"
#include "driver/run_lines.h"
#include "platform/directory.h"
#include "records/data_file.h"

namespace quelbra {

// The lines of one data file's handling, and its .new. The .new is all that tells a rerun to
// convert the file, so it is deleted only once the file's last change is on the disk (or where
// nothing converts the file), just before the file's last line. Each line before the last is
// shown as soon as the next change of the file is about to start, so that a stop shows every
// change made.
class FileLines {
 public:
  // `newName` empty where the run handles the file without a .new.
  FileLines(Directory& directory, RunReport& report, std::string newName)
      : directory_(directory), report_(report), newName_(std::move(newName)) {}
  // Shows what is held, then holds the lines of a step.
  void Hold(Colour colour, std::string text, RunLineKind kind);
  void HoldMore(Colour colour, std::string text, RunLineKind kind);
  // Shows what is held, before a change.
  void Show();
  // Deletes the .new, then shows what is held.
  void Finish();

 private:
  struct Line {
    Colour colour;
    std::string text;
    RunLineKind kind;
  };
  Directory& directory_;
  RunReport& report_;
  std::string newName_;
  std::vector<Line> held_;
};

// Runs every check that applies to the data file, in the table's order; the checks are not
// alternatives, so users.dat from v4.4a can be converted twice. A check first judges what
// earlier runs left (JudgeUpgrade): a step already done is not made again, and a data file that
// cannot be told apart from an upgraded one beside its backup is left alone.
// Finishes the file's lines, its .new deleted where the data file is there.
void DispatchConversion(Directory& directory, RunReport& report, std::string_view targetName,
                        FromVersion fromVersion, FileLines& lines);

// How to put the backup of a data file back, by the names as they are stored: "mv spells.bkp
// spells.dat".
std::string MoveBackCommand(const Directory& directory, const DataFile& file);
// The same, with what follows: "mv spells.bkp spells.dat, put the shipped spells.new beside it,
// and run Quelbra again."
std::string PutBackAdvice(const Directory& directory, const DataFile& file);

// The line of a step: "Spells.dat file upgraded from v4.4a to v4.7a.", with "already " after
// "file " where it was done before.
[[nodiscard]] std::string UpgradeLine(const DataFile& file, std::size_t step, bool already = false);

// The size test: whether the file is there and its length a whole multiple of the record length
// (an empty file is). Exact on the integer length, whatever its size; it reads no file.
[[nodiscard]] bool HasWholeRecords(const Directory& directory, std::string_view name, int recordLength);

// Refuses the release chosen for a data file that it leaves as it is in an older layout or in
// none, naming the releases that would convert it.
[[noreturn]] void RaiseContradiction(Directory& directory, const DataFile& file, FromVersion fromVersion);

// The steps after `step` of a data file whose earlier step an interrupted run finished: each that
// its size test passes, its lines held by `lines`.
void RunFollowingSteps(Directory& directory, const DataFile& file, std::size_t step, FileLines& lines);

}  // namespace quelbra
