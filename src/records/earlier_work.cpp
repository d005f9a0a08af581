#include "records/earlier_work.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/directory.h"
#include "platform/enum_rows.h"
#include "platform/file.h"

namespace quelbra {

namespace {

constexpr std::size_t kChunk = 256 * 1024;
constexpr std::uint64_t kSecond = 1'000'000'000;

// Both files open for reading, let go at the end whatever happens.
class OpenPair {
 public:
  OpenPair(std::string_view a, std::string_view b) : first_(OpenToCompare(a)) {
    if (first_) second_ = OpenToCompare(b);
  }
  ~OpenPair() {
    if (first_) AbandonFile(*first_);
    if (second_) AbandonFile(*second_);
  }
  OpenPair(const OpenPair&) = delete;
  OpenPair& operator=(const OpenPair&) = delete;
  [[nodiscard]] bool Open() const { return first_ && second_; }
  [[nodiscard]] FileHandle First() const { return *first_; }
  [[nodiscard]] FileHandle Second() const { return *second_; }

 private:
  std::optional<FileHandle> first_;
  std::optional<FileHandle> second_;
};

bool ReadWhole(FileHandle file, std::uint64_t offset, std::vector<unsigned char>& buffer,
               std::size_t length) {
  return ReadFileAt(file, offset, std::span(buffer.data(), length)) == length;
}

bool WholeRecords(std::uint64_t length, int recordLength) {
  return length % static_cast<std::uint64_t>(recordLength) == 0;
}

// How long after `earlier` `later` is, without overflow; empty where it is before it.
std::optional<std::uint64_t> Elapsed(std::int64_t later, std::int64_t earlier) {
  if (later < earlier) return std::nullopt;
  return static_cast<std::uint64_t>(later) - static_cast<std::uint64_t>(earlier);
}

}  // namespace

Likeness CompareWithStep(std::string_view sourceName, const ConversionStep& step,
                         std::string_view candidateName) {
  const auto source = FileEntry(sourceName);
  const auto candidate = FileEntry(candidateName);
  if (!source || !candidate || !WholeRecords(source->length, step.oldRecordLength)) return Likeness::Other;
  const auto oldLength = static_cast<std::uint64_t>(step.oldRecordLength);
  const auto newLength = static_cast<std::uint64_t>(step.newRecordLength);
  const std::uint64_t resultLength = source->length / oldLength * newLength;
  const auto shape = [&] {
    if (candidate->length == resultLength) return Likeness::Equal;
    return candidate->length < resultLength ? Likeness::ProperPrefix : Likeness::BeginsWith;
  };
  const std::uint64_t compared = std::min(candidate->length, resultLength);
  if (compared == 0) return shape();
  const OpenPair files(sourceName, candidateName);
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
    if (!ReadWhole(files.First(), firstRecord * oldLength, oldRecords, records * oldLength))
      return Likeness::Other;
    step.convertRecords(oldRecords.data(), expected.data(), static_cast<std::size_t>(records));
    const auto length = static_cast<std::size_t>(std::min(records * newLength, compared - done));
    if (!ReadWhole(files.Second(), done, found, length)) return Likeness::Other;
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

bool SameContent(std::string_view a, std::string_view b) {
  const auto first = FileEntry(a);
  const auto second = FileEntry(b);
  if (!first || !second || first->length != second->length) return false;
  if (first->length == 0) return true;
  const OpenPair files(a, b);
  if (!files.Open()) return false;
  std::vector<unsigned char> bytesA(kChunk), bytesB(kChunk);
  for (std::uint64_t done = 0; done < first->length;) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, first->length - done));
    if (!ReadWhole(files.First(), done, bytesA, length) || !ReadWhole(files.Second(), done, bytesB, length)) {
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

bool ReadTimesOfAnInterruptedRun(const DataFile& file) {
  const auto data = TimesOf(file.name);
  const auto backup = TimesOf(file.backupName);
  if (!data || !backup) return false;
  return TimesOfAnInterruptedRun({backup->born, backup->statusChanged, data->born, data->modified});
}

}  // namespace

UpgradeFacts ReadUpgradeFacts(const DataFile& file) {
  UpgradeFacts facts;
  facts.steps = std::min(file.steps.size(), kMostSteps);
  const auto steps = file.steps.first(facts.steps);
  const auto data = FileEntry(file.name);
  const auto backup = FileEntry(file.backupName);
  const auto temporary = FileEntry(file.temporaryName);
  if (data) {
    facts.data = data->length;
    facts.dataJudged = IdentityOfFile(file.name);
  }
  if (backup) facts.backup = backup->length;
  if (temporary) facts.temporary = temporary->length;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    if (data) {
      facts.dataWholeOld[k] = WholeRecords(data->length, steps[k].oldRecordLength);
      facts.dataWholeNew[k] = WholeRecords(data->length, steps[k].newRecordLength);
    }
    if (backup && backup->length > 0 &&
        (WholeRecords(backup->length, steps[k].oldRecordLength) ||
         WholeRecords(backup->length, steps[k].newRecordLength))) {
      facts.backupWholeAnyLayout = true;
    }
  }

  if (!backup) {
    facts.backupFact = BackupFact::Absent;
  } else if (backup->length == 0) {
    facts.backupFact = BackupFact::Empty;
  } else if (data && SameFile(file.name, file.backupName)) {
    facts.backupFact = BackupFact::SameFile;
  } else if (data && SameContent(file.name, file.backupName)) {
    facts.backupFact = BackupFact::Copy;
  } else {
    facts.backupFact = BackupFact::Other;
  }
  if (data && facts.backupFact == BackupFact::Other) {
    for (std::size_t k = 0; k < steps.size(); ++k)
      facts.dataFromBackup[k] = CompareWithStep(file.backupName, steps[k], file.name);
    facts.writtenByAnInterruptedRun = ReadTimesOfAnInterruptedRun(file);
  }

  if (!temporary) return facts;
  const std::string_view t = file.temporaryName;
  if ((data && SameFile(t, file.name)) || (backup && SameFile(t, file.backupName))) {
    facts.temporaryFact = TemporaryFact::Link;
  } else if (temporary->length == 0) {
    facts.temporaryFact = TemporaryFact::Empty;
  } else if (data && SameContent(t, file.name)) {
    facts.temporaryFact = TemporaryFact::CopyOfData;
  } else if (backup && SameContent(t, file.backupName)) {
    facts.temporaryFact = TemporaryFact::CopyOfBackup;
  } else {
    facts.temporaryFact = TemporaryFact::Other;
    for (std::size_t k = 0; k < steps.size(); ++k) {
      if (data) {
        facts.temporaryFromData[k] = CompareWithStep(file.name, steps[k], t);
        facts.dataFromTemporary[k] = CompareWithStep(t, steps[k], file.name) == Likeness::Equal;
      }
      if (backup) facts.temporaryFromBackup[k] = CompareWithStep(file.backupName, steps[k], t);
    }
  }
  return facts;
}

namespace {

using Match = std::optional<std::size_t>;

// The first step k from `from` on for which the test holds.
template <class Test>
Match FirstStep(const UpgradeFacts& facts, std::size_t from, Test test) {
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
bool BackupAllowsPuttingInPlace(const UpgradeFacts& facts, std::size_t k) {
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
std::size_t PartsOfBackupsConversion(const UpgradeFacts& facts) {
  std::size_t count = 0;
  for (std::size_t k = 0; k < facts.steps; ++k) count += facts.dataFromBackup[k] == Likeness::ProperPrefix;
  return count;
}

struct UpgradeRule {
  UpgradeReason reason;
  std::string_view keyword;  // for a program that reads the plan
  UpgradeAction action;
  Match (*matches)(const UpgradeFacts& facts, std::size_t checkStep);
  bool provesUpgrade = false;
};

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
constexpr std::array<UpgradeRule, 20> kRules = {{
    {UpgradeReason::TemporaryIsALink, "temporary-is-a-link", UpgradeAction::RemoveLink,
     [](const UpgradeFacts& f, std::size_t) -> Match {
       return f.temporaryFact == TemporaryFact::Link ? Match(0) : std::nullopt;
     }},
    {UpgradeReason::TemporaryIsEmpty, "temporary-is-empty", UpgradeAction::RemoveTemporary,
     [](const UpgradeFacts& f, std::size_t) -> Match {
       return f.temporaryFact == TemporaryFact::Empty ? Match(0) : std::nullopt;
     }},
    {UpgradeReason::TemporaryIsTheConversion, "temporary-is-the-conversion", UpgradeAction::PutInPlace,
     [](const UpgradeFacts& f, std::size_t) -> Match {
       if (!f.data) return std::nullopt;
       return FirstStep(f, 0, [&](std::size_t k) {
         return f.temporaryFromData[k] == Likeness::Equal && BackupAllowsPuttingInPlace(f, k);
       });
     }},
    {UpgradeReason::TemporaryIsTheBackupsConversion, "temporary-is-the-backups-conversion",
     UpgradeAction::RenameToData,
     [](const UpgradeFacts& f, std::size_t) -> Match {
       if (f.data) return std::nullopt;
       return FirstStep(f, 0, [&](std::size_t k) { return f.temporaryFromBackup[k] == Likeness::Equal; });
     }},
    {UpgradeReason::TemporaryIsThePreviousFile, "temporary-is-the-previous-file",
     UpgradeAction::RenameToBackup,
     [](const UpgradeFacts& f, std::size_t) -> Match {
       if (!f.data || f.backupFact == BackupFact::Other) return std::nullopt;
       return FirstStep(f, 0, [&](std::size_t k) { return f.dataFromTemporary[k]; });
     }},
    {UpgradeReason::TemporaryIsACopy, "temporary-is-a-copy", UpgradeAction::RemoveTemporary,
     [](const UpgradeFacts& f, std::size_t) -> Match {
       return f.temporaryFact == TemporaryFact::CopyOfData || f.temporaryFact == TemporaryFact::CopyOfBackup
                  ? Match(0)
                  : std::nullopt;
     }},
    {UpgradeReason::TemporaryIsPartOfAConversion, "temporary-is-part-of-a-conversion",
     UpgradeAction::RemoveTemporary,
     [](const UpgradeFacts& f, std::size_t) -> Match {
       if (f.temporaryFact != TemporaryFact::Other) return std::nullopt;
       return FirstStep(f, 0, [&](std::size_t k) {
         return PartOf(f.temporaryFromData[k]) || PartOf(f.temporaryFromBackup[k]);
       });
     }},
    {UpgradeReason::ForeignTemporary, "foreign-temporary", UpgradeAction::RefuseTemporaryFile,
     [](const UpgradeFacts& f, std::size_t) -> Match { return f.temporary ? Match(0) : std::nullopt; }},

    {UpgradeReason::OnlyTheBackupHoldsData, "only-the-backup-holds-data", UpgradeAction::Keep,
     [](const UpgradeFacts& f, std::size_t s) -> Match {
       return !f.data && f.backupWholeAnyLayout ? Match(s) : std::nullopt;
     }},
    {UpgradeReason::DataAbsent, "data-absent", UpgradeAction::Keep,
     [](const UpgradeFacts& f, std::size_t s) -> Match { return !f.data ? Match(s) : std::nullopt; }},
    {UpgradeReason::NoBackupToJudgeBy, "no-backup-to-judge-by", UpgradeAction::Convert,
     [](const UpgradeFacts& f, std::size_t s) -> Match {
       return f.backupFact != BackupFact::Other ? Match(s) : std::nullopt;
     }},
    {UpgradeReason::AlreadyUpgraded, "already-upgraded", UpgradeAction::Already,
     [](const UpgradeFacts& f, std::size_t s) -> Match {
       return FirstStep(f, s, [&](std::size_t k) { return f.dataFromBackup[k] == Likeness::Equal; })
                  ? Match(s)
                  : std::nullopt;
     }},
    {UpgradeReason::PreviousStepDone, "previous-step-done", UpgradeAction::Convert,
     [](const UpgradeFacts& f, std::size_t s) -> Match {
       return s > 0 && f.dataFromBackup[s - 1] == Likeness::Equal ? Match(s) : std::nullopt;
     }},
    {UpgradeReason::AddedToSince, "added-to-since", UpgradeAction::Keep,
     [](const UpgradeFacts& f, std::size_t s) -> Match {
       return FirstStep(f, s, [&](std::size_t k) { return f.dataFromBackup[k] == Likeness::BeginsWith; })
                  ? Match(s)
                  : std::nullopt;
     },
     true},
    {UpgradeReason::InterruptedWhileWriting, "interrupted-while-writing", UpgradeAction::Remake,
     [](const UpgradeFacts& f, std::size_t s) -> Match {
       if (!f.writtenByAnInterruptedRun || PartsOfBackupsConversion(f) != 1) return std::nullopt;
       const Match k =
           FirstStep(f, s, [&](std::size_t k) { return f.dataFromBackup[k] == Likeness::ProperPrefix; });
       // The game removes whole records; a write cut off seldom ends on one.
       if (!k || (*f.data != 0 && f.dataWholeNew[*k])) return std::nullopt;
       return k;
     }},
    {UpgradeReason::EmptyBesideBackup, "empty-beside-backup", UpgradeAction::Keep,
     [](const UpgradeFacts& f, std::size_t s) -> Match { return *f.data == 0 ? Match(s) : std::nullopt; }},
    {UpgradeReason::PartOfTheUpgrade, "part-of-the-upgrade", UpgradeAction::Keep,
     [](const UpgradeFacts& f, std::size_t s) -> Match {
       return PartsOfBackupsConversion(f) > 0 ? Match(s) : std::nullopt;
     },
     true},
    {UpgradeReason::FitsTwoLayouts, "fits-two-layouts", UpgradeAction::Keep,
     [](const UpgradeFacts& f, std::size_t s) -> Match {
       return f.dataWholeOld[s] && FirstStep(f, s, [&](std::size_t k) { return f.dataWholeNew[k]; })
                  ? Match(s)
                  : std::nullopt;
     }},
    {UpgradeReason::OnlyTheBackupIsWhole, "only-the-backup-is-whole", UpgradeAction::Keep,
     [](const UpgradeFacts& f, std::size_t s) -> Match {
       for (std::size_t k = 0; k < f.steps; ++k) {
         if (f.dataWholeOld[k] || f.dataWholeNew[k]) return std::nullopt;
       }
       return f.backupWholeAnyLayout ? Match(s) : std::nullopt;
     }},
    {UpgradeReason::Convert, "convert", UpgradeAction::Convert,
     [](const UpgradeFacts&, std::size_t s) -> Match { return s; }},
}};

constexpr auto kReasonOf = [](const UpgradeRule& rule) { return rule.reason; };
static_assert(RowPerValue(kRules, UpgradeReason::Convert, kReasonOf),
              "one reason a row, in the order of the rules");

}  // namespace

UpgradeVerdict JudgeUpgrade(const UpgradeFacts& facts, std::size_t checkStep) {
  for (const UpgradeRule& rule : kRules) {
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

void FinishTemporaryFile(const DataFile& file, const UpgradeVerdict& verdict) {
  switch (verdict.action) {
    case UpgradeAction::RemoveLink:
      RemoveSecondName(file.temporaryName);
      return;
    case UpgradeAction::RemoveTemporary:
      // A copy (cp -r of an interrupted run) holds nothing of its own, whatever its mode.
      if (verdict.reason == UpgradeReason::TemporaryIsACopy) {
        RemoveCopy(file.temporaryName);
      } else {
        RemoveFile(file.temporaryName);
      }
      return;
    case UpgradeAction::PutInPlace: {
      RefuseIfHeldByAnother(file.name);
      const bool backupToDelete = FileEntry(file.backupName) && !SameFile(file.name, file.backupName);
      {
        const Rehearsal rehearsal;
        if (backupToDelete) RemoveFile(file.backupName);
        ReplaceFile(file.name, file.temporaryName, file.backupName, verdict.dataJudged);
      }
      CheckUnchangedSinceRead(file.name, verdict.dataJudged, file.temporaryName);
      if (backupToDelete) RemoveFile(file.backupName);
      ReplaceFile(file.name, file.temporaryName, file.backupName, verdict.dataJudged);
      return;
    }
    case UpgradeAction::RenameToData:
      RenameFile(file.temporaryName, file.name);
      return;
    case UpgradeAction::RenameToBackup: {
      // Where B is there, it holds nothing of its own: empty, a link of D or a copy of it.
      const auto removeBackup = [&] {
        if (!FileEntry(file.backupName)) return;
        if (SameFile(file.name, file.backupName)) {
          RemoveSecondName(file.backupName);
        } else {
          RemoveFile(file.backupName);
        }
      };
      {
        const Rehearsal rehearsal;
        removeBackup();
        RenameFile(file.temporaryName, file.backupName);
      }
      removeBackup();
      RenameFile(file.temporaryName, file.backupName);
      return;
    }
    default:
      return;
  }
}

}  // namespace quelbra
