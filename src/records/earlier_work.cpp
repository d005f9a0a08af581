#include "records/earlier_work.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/directory.h"
#include "platform/enum_rows.h"
#include "platform/file.h"
#include "records/whole_records.h"

namespace quelbra {

namespace {

constexpr std::size_t kChunk = 256 * 1024;
constexpr std::uint64_t kSecond = 1'000'000'000;

// Both files open for reading, let go at the end whatever happens.
class OpenPair {
 public:
  OpenPair(Directory& directory, std::string_view a, std::string_view b)
      : directory_(directory), first_(directory.OpenToCompare(a)) {
    if (first_) second_ = directory.OpenToCompare(b);
  }
  ~OpenPair() {
    if (first_) directory_.AbandonFile(*first_);
    if (second_) directory_.AbandonFile(*second_);
  }
  OpenPair(const OpenPair&) = delete;
  OpenPair& operator=(const OpenPair&) = delete;
  [[nodiscard]] bool Open() const { return first_ && second_; }
  [[nodiscard]] FileHandle First() const { return *first_; }
  [[nodiscard]] FileHandle Second() const { return *second_; }

 private:
  Directory& directory_;
  std::optional<FileHandle> first_;
  std::optional<FileHandle> second_;
};

bool ReadWhole(Directory& directory, FileHandle file, std::uint64_t offset,
               std::vector<unsigned char>& buffer, std::size_t length) {
  return directory.ReadFileAt(file, offset, std::span(buffer.data(), length)) == length;
}

// How long after `earlier` `later` is, without overflow; empty where it is before it.
std::optional<std::uint64_t> Elapsed(std::int64_t later, std::int64_t earlier) {
  if (later < earlier) return std::nullopt;
  return static_cast<std::uint64_t>(later) - static_cast<std::uint64_t>(earlier);
}

}  // namespace

Likeness CompareWithStep(Directory& directory, std::string_view sourceName, const ConversionStep& step,
                         std::string_view candidateName) {
  const auto source = directory.FileEntry(sourceName);
  const auto candidate = directory.FileEntry(candidateName);
  if (!source || !candidate || !WholeRecords(source->length, step.oldRecordLength, EmptyFile::Counts))
    return Likeness::Other;
  const auto oldLength = static_cast<std::uint64_t>(step.oldRecordLength);
  const auto newLength = static_cast<std::uint64_t>(step.newRecordLength);
  const std::uint64_t resultLength = source->length / oldLength * newLength;
  const auto shape = [&] {
    if (candidate->length == resultLength) return Likeness::Equal;
    return candidate->length < resultLength ? Likeness::ProperPrefix : Likeness::BeginsWith;
  };
  const std::uint64_t compared = std::min(candidate->length, resultLength);
  if (compared == 0) return shape();
  const OpenPair files(directory, sourceName, candidateName);
  if (!files.Open()) return Likeness::Other;
  const std::uint64_t perChunk = std::max<std::uint64_t>(1, kChunk / newLength);
  std::vector<unsigned char> oldRecords(perChunk * oldLength);
  std::vector<unsigned char> expected(perChunk * newLength);
  std::vector<unsigned char> found(perChunk * newLength);
  bool exact = true;
  bool zerosStandIn = true;
  for (std::uint64_t done = 0; done < compared && (exact || zerosStandIn);) {
    const std::uint64_t records = std::min(perChunk, (compared - done + newLength - 1) / newLength);
    const std::uint64_t firstRecord = done / newLength;
    if (!ReadWhole(directory, files.First(), firstRecord * oldLength, oldRecords, records * oldLength))
      return Likeness::Other;
    step.convertRecords(oldRecords.data(), expected.data(), static_cast<std::size_t>(records));
    const auto length = static_cast<std::size_t>(std::min(records * newLength, compared - done));
    if (!ReadWhole(directory, files.Second(), done, found, length)) return Likeness::Other;
    for (std::size_t i = 0; i < length; ++i) {
      if (found[i] == expected[i]) continue;
      exact = false;
      // Only a byte that was found zero may be one that never reached the disk.
      if (found[i] != 0) zerosStandIn = false;
    }
    done += length;
  }
  if (exact) return shape();
  return zerosStandIn && candidate->length <= resultLength ? Likeness::Torn : Likeness::Other;
}

bool SameContent(Directory& directory, std::string_view a, std::string_view b) {
  const auto first = directory.FileEntry(a);
  const auto second = directory.FileEntry(b);
  if (!first || !second || first->length != second->length) return false;
  if (first->length == 0) return true;
  const OpenPair files(directory, a, b);
  if (!files.Open()) return false;
  std::vector<unsigned char> bytesA(kChunk), bytesB(kChunk);
  for (std::uint64_t done = 0; done < first->length;) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, first->length - done));
    if (!ReadWhole(directory, files.First(), done, bytesA, length) ||
        !ReadWhole(directory, files.Second(), done, bytesB, length)) {
      return false;
    }
    if (!std::equal(bytesA.begin(), bytesA.begin() + static_cast<std::ptrdiff_t>(length), bytesB.begin())) {
      return false;
    }
    done += length;
  }
  return true;
}

bool TimesOfAnInterruptedRun(const UpgradeTimes& times) {
  // A copy of the directory gives the backup a new birth; status changes alone (chmod, chown, a
  // link, a touch) cannot tell a copy from a rename, so the backup must be old at its rename.
  if (!times.backupBorn || !times.dataBorn) return false;
  const auto backupAgeAtRename = Elapsed(times.backupStatusChanged, *times.backupBorn);
  const auto dataBornAfter = Elapsed(*times.dataBorn, times.backupStatusChanged);
  const auto dataWrittenAfter = Elapsed(times.dataModified, times.backupStatusChanged);
  return backupAgeAtRename && *backupAgeAtRename > 60 * kSecond && dataBornAfter &&
         *dataBornAfter <= 2 * kSecond && dataWrittenAfter && *dataWrittenAfter <= 60 * kSecond;
}

namespace {

bool ReadTimesOfAnInterruptedRun(const Directory& directory, const DataFile& file) {
  const auto data = directory.TimesOf(file.name);
  const auto backup = directory.TimesOf(file.backupName);
  if (!data || !backup) return false;
  return TimesOfAnInterruptedRun({backup->born, backup->statusChanged, data->born, data->modified});
}

}  // namespace

UpgradeFacts ReadUpgradeFacts(Directory& directory, const DataFile& file) {
  UpgradeFacts facts;
  facts.steps = std::min(file.steps.size(), kMostSteps);
  const auto steps = file.steps.first(facts.steps);
  const auto data = directory.FileEntry(file.name);
  const auto backup = directory.FileEntry(file.backupName);
  const auto temporary = directory.FileEntry(file.temporaryName);
  if (data) {
    facts.data = data->length;
    facts.dataJudged = directory.IdentityOfFile(file.name);
  }
  if (backup) facts.backup = backup->length;
  if (temporary) facts.temporary = temporary->length;
  for (std::size_t k = 0; data && k < steps.size(); ++k) {
    facts.dataWholeOld[k] = WholeRecords(data->length, steps[k].oldRecordLength, EmptyFile::Counts);
    facts.dataWholeNew[k] = WholeRecords(data->length, steps[k].newRecordLength, EmptyFile::Counts);
  }
  facts.backupWholeAnyLayout =
      backup && WholeRecordsOfAStep(backup->length, steps, StepLayouts::OldOrNew, EmptyFile::DoesNotCount);

  if (!backup) {
    facts.backupFact = BackupFact::Absent;
  } else if (backup->length == 0) {
    facts.backupFact = BackupFact::Empty;
  } else if (data && directory.SameFile(file.name, file.backupName)) {
    facts.backupFact = BackupFact::SameFile;
  } else if (data && SameContent(directory, file.name, file.backupName)) {
    facts.backupFact = BackupFact::Copy;
  } else {
    facts.backupFact = BackupFact::Other;
  }
  if (data && facts.backupFact == BackupFact::Other) {
    for (std::size_t k = 0; k < steps.size(); ++k)
      facts.dataFromBackup[k] = CompareWithStep(directory, file.backupName, steps[k], file.name);
    facts.writtenByAnInterruptedRun = ReadTimesOfAnInterruptedRun(directory, file);
  }

  if (!temporary) return facts;
  const std::string_view t = file.temporaryName;
  if ((data && directory.SameFile(t, file.name)) || (backup && directory.SameFile(t, file.backupName))) {
    facts.temporaryFact = TemporaryFact::Link;
  } else if (temporary->length == 0) {
    facts.temporaryFact = TemporaryFact::Empty;
  } else if (data && SameContent(directory, t, file.name)) {
    facts.temporaryFact = TemporaryFact::CopyOfData;
  } else if (backup && SameContent(directory, t, file.backupName)) {
    facts.temporaryFact = TemporaryFact::CopyOfBackup;
  } else {
    facts.temporaryFact = TemporaryFact::Other;
    for (std::size_t k = 0; k < steps.size(); ++k) {
      if (data) {
        facts.temporaryFromData[k] = CompareWithStep(directory, file.name, steps[k], t);
        facts.dataFromTemporary[k] = CompareWithStep(directory, t, steps[k], file.name) == Likeness::Equal;
      }
      if (backup) facts.temporaryFromBackup[k] = CompareWithStep(directory, file.backupName, steps[k], t);
    }
  }
  return facts;
}

namespace {

using Match = std::optional<std::size_t>;

// The first step k from `from` on for which the test holds.
template <class Test>
Match FirstStep(const UpgradeRelations& facts, std::size_t from, Test test) {
  for (std::size_t k = from; k < facts.steps; ++k) {
    if (test(k)) return k;
  }
  return std::nullopt;
}

bool PartOf(Likeness likeness) {
  return likeness == Likeness::Equal || likeness == Likeness::ProperPrefix || likeness == Likeness::Torn;
}

// The backup lets a whole result of D take D's place: it is no copy of its own (absent, or the
// link or copy of D that an interrupted replace leaves), or it proves D to be the previous step's
// result and is deleted only once this step's result is on the disk.
bool BackupAllowsPuttingInPlace(const UpgradeRelations& facts, std::size_t k) {
  switch (facts.backupFact) {
    case BackupFact::Absent:
    case BackupFact::SameFile:
    case BackupFact::Copy:
      return true;
    case BackupFact::Empty:
      return false;
    case BackupFact::Other:
      return k > 0 && facts.dataFromBackup[k - 1] == Likeness::Equal;
  }
  return false;
}

// D is empty or a shorter start of step k(B): the steps for which that holds, counted.
std::size_t PartsOfBackupsConversion(const UpgradeRelations& facts) {
  std::size_t count = 0;
  for (std::size_t k = 0; k < facts.steps; ++k) count += facts.dataFromBackup[k] == Likeness::ProperPrefix;
  return count;
}

// The files that a row needs to be there: the walk passes over the row where one is absent, so
// that its predicate never meets a file that is not there.
using Needs = unsigned;
constexpr Needs kNothing = 0;
constexpr Needs kData = 1;
constexpr Needs kBackup = 2;
constexpr Needs kTemporary = 4;

[[nodiscard]] bool Present(const UpgradeFacts& facts, Needs needs) {
  return (!(needs & kData) || facts.data) && (!(needs & kBackup) || facts.backup) &&
         (!(needs & kTemporary) || facts.temporary);
}

// What a row's predicate sees of the files besides their relations: whether each is there, and
// the length of only those that its row needs. A predicate that reads another length does not
// compile.
template <Needs N>
class Files {
 public:
  explicit Files(const UpgradeFacts& facts) : facts_(facts) { assert(Present(facts, N)); }
  [[nodiscard]] bool HasData() const { return facts_.data.has_value(); }
  [[nodiscard]] std::uint64_t DataLength() const requires((N & kData) != 0) { return *facts_.data; }

 private:
  const UpgradeFacts& facts_;
};

// A row's predicate: given the relations, its files and the check's step, the step it matches.
// The predicate names its needs in the type of its files, once; it captures nothing, so that the
// relations and its files are all it reads.
template <class Member>
struct PredicateOf;
template <class Lambda, Needs N>
struct PredicateOf<Match (Lambda::*)(const UpgradeRelations&, Files<N>, std::size_t) const> {
  static constexpr Needs kNeeds = N;
};
template <class Predicate>
constexpr Needs kNeedsOf = PredicateOf<decltype(&Predicate::operator())>::kNeeds;

template <class Predicate>
Match Try(const UpgradeFacts& facts, std::size_t checkStep) {
  return Predicate{}(facts, Files<kNeedsOf<Predicate>>(facts), checkStep);
}

struct UpgradeRule {
  UpgradeReason reason;
  std::string_view keyword;  // for a program that reads the plan
  UpgradeAction action;
  Needs needs;
  Match (*matches)(const UpgradeFacts& facts, std::size_t checkStep);  // tried only where `needs` are there
  bool provesUpgrade;
};

template <class Predicate>
constexpr UpgradeRule Rule(UpgradeReason reason, std::string_view keyword, UpgradeAction action, Predicate,
                           bool provesUpgrade = false) {
  return {reason, keyword, action, kNeedsOf<Predicate>, &Try<Predicate>, provesUpgrade};
}

// The states that a conversion of one step leaves when it is interrupted, and what the next run
// does with each, in the order of the frame's operations (D, B and T as above; step k(X) is step
// k's whole result from X):
//   first step: old B deleted; T written and flushed (T part of, then equal to, step k(D));
//   later step: T written while B still proves D to be the previous step's result, then B deleted;
//   the replace with hard links: D linked to B, T and D exchanged (T then the link of B), T removed;
//   without links: D renamed to B and T to D; where the link fails: T and D exchanged, T renamed to B;
//   the remake from B: T written, D deleted, T renamed to D.
// Rules about T come first: each run finishes or removes it before anything else. The rules
// after them judge a check of the dispatch, of `checkStep`, with T gone.
using R = UpgradeRelations;
constexpr std::array<UpgradeRule, 20> kRules = {{
    Rule(UpgradeReason::TemporaryIsALink, "temporary-is-a-link", UpgradeAction::RemoveLink,
         [](const R& f, Files<kTemporary>, std::size_t) -> Match {
           return f.temporaryFact == TemporaryFact::Link ? Match(0) : std::nullopt;
         }),
    Rule(UpgradeReason::TemporaryIsEmpty, "temporary-is-empty", UpgradeAction::RemoveTemporary,
         [](const R& f, Files<kTemporary>, std::size_t) -> Match {
           return f.temporaryFact == TemporaryFact::Empty ? Match(0) : std::nullopt;
         }),
    Rule(UpgradeReason::TemporaryIsTheConversion, "temporary-is-the-conversion", UpgradeAction::PutInPlace,
         [](const R& f, Files<kTemporary | kData>, std::size_t) -> Match {
           return FirstStep(f, 0, [&](std::size_t k) {
             return f.temporaryFromData[k] == Likeness::Equal && BackupAllowsPuttingInPlace(f, k);
           });
         }),
    Rule(UpgradeReason::TemporaryIsTheBackupsConversion, "temporary-is-the-backups-conversion",
         UpgradeAction::RenameToData,
         [](const R& f, Files<kTemporary | kBackup> files, std::size_t) -> Match {
           if (files.HasData()) return std::nullopt;
           return FirstStep(f, 0, [&](std::size_t k) { return f.temporaryFromBackup[k] == Likeness::Equal; });
         }),
    Rule(UpgradeReason::TemporaryIsThePreviousFile, "temporary-is-the-previous-file",
         UpgradeAction::RenameToBackup,
         [](const R& f, Files<kTemporary | kData>, std::size_t) -> Match {
           if (f.backupFact == BackupFact::Other) return std::nullopt;
           return FirstStep(f, 0, [&](std::size_t k) { return f.dataFromTemporary[k]; });
         }),
    Rule(UpgradeReason::TemporaryIsACopy, "temporary-is-a-copy", UpgradeAction::RemoveTemporary,
         [](const R& f, Files<kTemporary>, std::size_t) -> Match {
           return f.temporaryFact == TemporaryFact::CopyOfData ||
                          f.temporaryFact == TemporaryFact::CopyOfBackup
                      ? Match(0)
                      : std::nullopt;
         }),
    Rule(UpgradeReason::TemporaryIsPartOfAConversion, "temporary-is-part-of-a-conversion",
         UpgradeAction::RemoveTemporary,
         [](const R& f, Files<kTemporary>, std::size_t) -> Match {
           if (f.temporaryFact != TemporaryFact::Other) return std::nullopt;
           return FirstStep(f, 0, [&](std::size_t k) {
             return PartOf(f.temporaryFromData[k]) || PartOf(f.temporaryFromBackup[k]);
           });
         }),
    Rule(UpgradeReason::ForeignTemporary, "foreign-temporary", UpgradeAction::RefuseTemporaryFile,
         [](const R&, Files<kTemporary>, std::size_t) -> Match { return 0; }),

    Rule(UpgradeReason::OnlyTheBackupHoldsData, "only-the-backup-holds-data", UpgradeAction::Keep,
         [](const R& f, Files<kBackup> files, std::size_t s) -> Match {
           return !files.HasData() && f.backupWholeAnyLayout ? Match(s) : std::nullopt;
         }),
    Rule(UpgradeReason::DataAbsent, "data-absent", UpgradeAction::Keep,
         [](const R&, Files<kNothing> files, std::size_t s) -> Match {
           return !files.HasData() ? Match(s) : std::nullopt;
         }),
    Rule(UpgradeReason::NoBackupToJudgeBy, "no-backup-to-judge-by", UpgradeAction::Convert,
         [](const R& f, Files<kData>, std::size_t s) -> Match {
           return f.backupFact != BackupFact::Other ? Match(s) : std::nullopt;
         }),
    Rule(UpgradeReason::AlreadyUpgraded, "already-upgraded", UpgradeAction::Already,
         [](const R& f, Files<kData | kBackup>, std::size_t s) -> Match {
           return FirstStep(f, s, [&](std::size_t k) { return f.dataFromBackup[k] == Likeness::Equal; })
                      ? Match(s)
                      : std::nullopt;
         }),
    Rule(UpgradeReason::PreviousStepDone, "previous-step-done", UpgradeAction::Convert,
         [](const R& f, Files<kData | kBackup>, std::size_t s) -> Match {
           return s > 0 && f.dataFromBackup[s - 1] == Likeness::Equal ? Match(s) : std::nullopt;
         }),
    Rule(
        UpgradeReason::AddedToSince, "added-to-since", UpgradeAction::Keep,
        [](const R& f, Files<kData | kBackup>, std::size_t s) -> Match {
          return FirstStep(f, s, [&](std::size_t k) { return f.dataFromBackup[k] == Likeness::BeginsWith; })
                     ? Match(s)
                     : std::nullopt;
        },
        true),
    Rule(UpgradeReason::InterruptedWhileWriting, "interrupted-while-writing", UpgradeAction::Remake,
         [](const R& f, Files<kData | kBackup> files, std::size_t s) -> Match {
           if (!f.writtenByAnInterruptedRun || PartsOfBackupsConversion(f) != 1) return std::nullopt;
           const Match k =
               FirstStep(f, s, [&](std::size_t k) { return f.dataFromBackup[k] == Likeness::ProperPrefix; });
           // The game removes whole records; a write cut off seldom ends on one.
           if (!k || (files.DataLength() != 0 && f.dataWholeNew[*k])) return std::nullopt;
           return k;
         }),
    Rule(UpgradeReason::EmptyBesideBackup, "empty-beside-backup", UpgradeAction::Keep,
         [](const R&, Files<kData | kBackup> files, std::size_t s) -> Match {
           return files.DataLength() == 0 ? Match(s) : std::nullopt;
         }),
    Rule(
        UpgradeReason::PartOfTheUpgrade, "part-of-the-upgrade", UpgradeAction::Keep,
        [](const R& f, Files<kData | kBackup>, std::size_t s) -> Match {
          return PartsOfBackupsConversion(f) > 0 ? Match(s) : std::nullopt;
        },
        true),
    Rule(UpgradeReason::FitsTwoLayouts, "fits-two-layouts", UpgradeAction::Keep,
         [](const R& f, Files<kData | kBackup>, std::size_t s) -> Match {
           return f.dataWholeOld[s] && FirstStep(f, s, [&](std::size_t k) { return f.dataWholeNew[k]; })
                      ? Match(s)
                      : std::nullopt;
         }),
    Rule(UpgradeReason::OnlyTheBackupIsWhole, "only-the-backup-is-whole", UpgradeAction::Keep,
         [](const R& f, Files<kData | kBackup>, std::size_t s) -> Match {
           for (std::size_t k = 0; k < f.steps; ++k) {
             if (f.dataWholeOld[k] || f.dataWholeNew[k]) return std::nullopt;
           }
           return f.backupWholeAnyLayout ? Match(s) : std::nullopt;
         }),
    Rule(UpgradeReason::Convert, "convert", UpgradeAction::Convert,
         [](const R&, Files<kNothing>, std::size_t s) -> Match { return s; }),
}};
// The last row decides whatever the files: every verdict comes from a row.
static_assert(kRules.back().needs == kNothing);

constexpr auto kReasonOf = [](const UpgradeRule& rule) { return rule.reason; };
static_assert(RowPerValue(kRules, UpgradeReason::Convert, kReasonOf),
              "one reason a row, in the order of the rules");

}  // namespace

UpgradeVerdict JudgeUpgrade(const UpgradeFacts& facts, std::size_t checkStep) {
  for (const UpgradeRule& rule : kRules) {
    if (!Present(facts, rule.needs)) continue;
    if (const Match step = rule.matches(facts, checkStep)) {
      UpgradeVerdict verdict{rule.action, *step, rule.reason, rule.provesUpgrade, facts.dataJudged};
      // Part of a later step's result: this step is done.
      if (rule.action == UpgradeAction::Remake && *step > checkStep)
        verdict = {UpgradeAction::Already, checkStep, rule.reason, false, facts.dataJudged};
      return verdict;
    }
  }
  return {};
}

std::string_view ReasonKeywordOf(UpgradeReason reason) {
  return RowWithValue(kRules, reason, kReasonOf).keyword;
}

std::size_t RowOf(UpgradeReason reason) { return static_cast<std::size_t>(reason) + 1; }

void FinishTemporaryFile(Directory& directory, const DataFile& file, const UpgradeVerdict& verdict) {
  switch (verdict.action) {
    case UpgradeAction::RemoveLink:
      directory.RemoveSecondName(file.temporaryName);
      return;
    case UpgradeAction::RemoveTemporary:
      // A copy (cp -r of an interrupted run) holds nothing of its own, whatever its mode.
      if (verdict.reason == UpgradeReason::TemporaryIsACopy) {
        directory.RemoveCopy(file.temporaryName);
      } else {
        directory.RemoveFile(file.temporaryName);
      }
      return;
    case UpgradeAction::PutInPlace: {
      directory.RefuseIfHeldByAnother(file.name);
      const bool backupToDelete =
          directory.FileEntry(file.backupName) && !directory.SameFile(file.name, file.backupName);
      {
        Rehearsal rehearsal(directory);
        if (backupToDelete) rehearsal.RemoveFile(file.backupName);
        rehearsal.ReplaceFile(file.name, file.temporaryName, file.backupName, verdict.dataJudged);
      }
      directory.CheckUnchangedSinceRead(file.name, verdict.dataJudged, file.temporaryName);
      if (backupToDelete) directory.RemoveFile(file.backupName);
      directory.ReplaceFile(file.name, file.temporaryName, file.backupName, verdict.dataJudged);
      return;
    }
    case UpgradeAction::RenameToData:
      directory.RenameFile(file.temporaryName, file.name);
      return;
    case UpgradeAction::RenameToBackup: {
      // Where B is there, it holds nothing of its own: empty, a link of D or a copy of it.
      const auto moveToBackup = [&](Directory& changed) {
        if (changed.FileEntry(file.backupName)) {
          if (changed.SameFile(file.name, file.backupName)) {
            changed.RemoveSecondName(file.backupName);
          } else {
            changed.RemoveFile(file.backupName);
          }
        }
        changed.RenameFile(file.temporaryName, file.backupName);
      };
      {
        Rehearsal rehearsal(directory);
        moveToBackup(rehearsal);
      }
      moveToBackup(directory);
      return;
    }
    default:
      return;
  }
}

}  // namespace quelbra
