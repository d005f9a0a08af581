// What earlier runs left of a data file's upgrade, told from the files themselves: the data file
// D, its backup B and the temporary file T. The run keeps no state of its own, so these decide
// whether a conversion is to be made, finished, made again from the backup, or left alone.
//
// The facts of one data file are read once (UpgradeFacts), and one table of rules, the first
// that matches deciding, turns them into a verdict (JudgeUpgrade). Each row names the files that
// it needs there, and is passed over where one is absent. The table is in
// earlier_work.cpp; the README's "Running it again" says the same rows in words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/directory.h"
#include "platform/file.h"
#include "records/data_file.h"

namespace quelbra {

// How a file stands to what a step makes of another.
enum class Likeness {
  Equal,         // the step's whole result
  ProperPrefix,  // a shorter start of it (the empty file is the start of every result)
  BeginsWith,    // longer than the result, and begins with it
  Torn,          // the result or a start of it only where zero bytes stand in for others: a power
                 // cut can leave ranges of a file that never reached the disk as zeros
  Other,         // none of these, or the source is no whole records of the step's old layout
};
// Streams the source through the step against the candidate, record by record, after a look at
// the lengths. Reads the files as they are on the disk, in a plan too.
[[nodiscard]] Likeness CompareWithStep(Directory& directory, std::string_view sourceName,
                                       const ConversionStep& step, std::string_view candidateName);

// Whether the two files hold the same bytes.
[[nodiscard]] bool SameContent(Directory& directory, std::string_view a, std::string_view b);

// The backup as it stands to the data file.
enum class BackupFact {
  Absent,
  Empty,
  SameFile,  // a link of the data file: the link of an interrupted replace
  Copy,      // the same bytes as the data file
  Other,
};

// The temporary file as it stands to the other two, where it is no step's result of them.
enum class TemporaryFact {
  Absent,
  Link,   // the same file as the data file or the backup: no data of its own
  Empty,  // the start of every result
  CopyOfData,
  CopyOfBackup,
  Other,  // see the step facts
};

inline constexpr std::size_t kMostSteps = 2;

// How the files of one data file stand to each other and to each step's result of the others.
// Step facts beyond the file's steps are Other (or false).
struct UpgradeRelations {
  std::size_t steps = 0;
  BackupFact backupFact = BackupFact::Absent;
  TemporaryFact temporaryFact = TemporaryFact::Absent;
  std::array<Likeness, kMostSteps> dataFromBackup{Likeness::Other, Likeness::Other};
  std::array<Likeness, kMostSteps> temporaryFromData{Likeness::Other, Likeness::Other};
  std::array<Likeness, kMostSteps> temporaryFromBackup{Likeness::Other, Likeness::Other};
  std::array<bool, kMostSteps> dataFromTemporary{};  // D is exactly step k(T)
  // The times of one interrupted run of an earlier version, which renamed D to B and then wrote a
  // new D, and not of a copied directory that the game changed since.
  bool writtenByAnInterruptedRun = false;
  // The whole-record tests of the step's layouts, on the lengths.
  std::array<bool, kMostSteps> dataWholeOld{};  // D is whole records of step k's old layout
  std::array<bool, kMostSteps> dataWholeNew{};
  bool backupWholeAnyLayout = false;  // B holds records of some layout of the file
};

// What the files of one data file are: their lengths, and how they stand.
struct UpgradeFacts : UpgradeRelations {
  std::optional<std::uint64_t> data;  // lengths, empty where the file is absent
  std::optional<std::uint64_t> backup;
  std::optional<std::uint64_t> temporary;
  // D as it was judged, taken before any of its bytes were read: a change that a finish or a
  // remake makes in its place must find it there still.
  FileIdentity dataJudged;
};

// Reads the facts of the data file from the directory model and the files on the disk.
[[nodiscard]] UpgradeFacts ReadUpgradeFacts(Directory& directory, const DataFile& file);

// The times of a data file and its backup, in nanoseconds since 1970, as the rule of the remake
// from the backup needs them; `born` empty where the volume keeps no birth time.
struct UpgradeTimes {
  std::optional<std::int64_t> backupBorn;
  std::int64_t backupStatusChanged = 0;
  std::optional<std::int64_t> dataBorn;
  std::int64_t dataModified = 0;
};
// Whether the times are those of one interrupted run: B was born long before its rename (its
// status change), D was born right after that rename and last written within a minute of it.
[[nodiscard]] bool TimesOfAnInterruptedRun(const UpgradeTimes& times);

// What is to be done with a data file.
enum class UpgradeAction {
  RemoveLink,           // T is a second name of D or B: removed whatever its read-only bit
  RemoveTemporary,      // T holds nothing to keep: it is removed, and the file judged again
  PutInPlace,           // T is `step`'s result of D: it takes D's place, D becomes B
  RenameToData,         // D is absent and T is `step`'s result of B: T becomes D
  RenameToBackup,       // B holds nothing of its own and D is `step`'s result of T: T is the previous file
  RefuseTemporaryFile,  // T is nothing that a run of ours leaves: not ours to delete (58)
  Convert,              // as ever: the size test, then the frame
  Already,              // the step is done: D is the backup's conversion
  Remake,               // D is only part of `step`'s result from B: made again from B
  Keep,                 // D and B stay as they are, for this check and the file's later ones
};

// Why a rule decides, one reason a row of the table, in its order.
enum class UpgradeReason {
  TemporaryIsALink,
  TemporaryIsEmpty,
  TemporaryIsTheConversion,
  TemporaryIsTheBackupsConversion,
  TemporaryIsThePreviousFile,
  TemporaryIsACopy,
  TemporaryIsPartOfAConversion,
  ForeignTemporary,
  OnlyTheBackupHoldsData,
  DataAbsent,
  NoBackupToJudgeBy,
  AlreadyUpgraded,
  PreviousStepDone,
  AddedToSince,
  InterruptedWhileWriting,
  EmptyBesideBackup,
  PartOfTheUpgrade,
  FitsTwoLayouts,
  OnlyTheBackupIsWhole,
  Convert,
};

// The rule's reason as a keyword ("added-to-since"), and the rule's row of the table, from 1.
[[nodiscard]] std::string_view ReasonKeywordOf(UpgradeReason reason);
[[nodiscard]] std::size_t RowOf(UpgradeReason reason);

// One rule's verdict: the action, the step it is about and the rule's reason.
struct UpgradeVerdict {
  UpgradeAction action = UpgradeAction::Convert;
  std::size_t step = 0;
  UpgradeReason reason = UpgradeReason::Convert;
  // With Keep: the file proves an upgrade (part of, or begun with, its backup's conversion), so it
  // contradicts no release.
  bool provesUpgrade = false;
  // The facts' D as it was judged.
  FileIdentity dataJudged;
};

// The first rule of the table that matches the facts, for the check of `checkStep` of the
// dispatch (the temporary file's rules decide their own step). Pure: it reads and changes nothing.
[[nodiscard]] UpgradeVerdict JudgeUpgrade(const UpgradeFacts& facts, std::size_t checkStep);

// Carries out a verdict on the temporary file: removes it, puts it in place, or renames it. The
// put in place stops with 58 before any change where D is no longer the file judged, and deletes
// T (see ReplaceFile).
void FinishTemporaryFile(Directory& directory, const DataFile& file, const UpgradeVerdict& verdict);

}  // namespace quelbra
