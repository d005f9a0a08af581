#include "records/earlier_work.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/directory.h"
#include "platform/file.h"
#include "platform/run_time_error.h"

namespace quelbra {

// The states that a conversion of one step leaves when it is interrupted, in the order of its
// operations (ConversionFrame), and what the next run does with each. D is the data file, B the
// backup, T the temporary file; step(X) is the step's whole result from X.
//
// Where the volume has hard links:
//   1. old B deleted (first step only)        D, no B, maybe T part of step(D)  T removed, D converted
//   2. T written and flushed                  D, no B, T = step(D)              T put in place
//      (later step: B still the proof)        D = step'(B), T = step(D)         B deleted, T put in place
//   3. D linked to B                          D, B the same file, T = step(D)   T put in place
//      (the directory copied without links)   D, B equal to D, T = step(D)      B deleted, T put in place
//   4. T swapped in                           D = step(B), T the same file as B T removed; "already"
//   5. T removed                              D = step(B)                       "already"
// Without hard links (FAT, exFAT, Windows) 3 to 5 are:
//   3. D renamed to B                         no D, B, T = step(B)              T renamed to D
//   4. T renamed to D                         D = step(B)                       "already"
// Made again from B (RedoFromBackup), where D was part of step(B):
//   1. T written                              D part of step(B), T = step(B)    T removed, made again
//   2. D deleted                              no D, B, T = step(B)              T renamed to D
// A kill before the old backup's deletion, or between the two user steps, leaves no T: the next
// run needs the .new files shipped again and then judges D against B (JudgeCheck).

namespace {

constexpr std::size_t kChunk = 256 * 1024;
constexpr std::int64_t kMinute = 60'000'000'000;

// Both files open for reading, let go at the end whatever happens.
class OpenPair {
 public:
  OpenPair(std::string_view a, std::string_view b) : first_(OpenToCompare(a)), second_(OpenToCompare(b)) {}
  ~OpenPair() {
    if (first_) AbandonFile(*first_);
    if (second_) AbandonFile(*second_);
  }
  OpenPair(const OpenPair&) = delete;
  OpenPair& operator=(const OpenPair&) = delete;
  bool Open() const { return first_ && second_; }
  FileHandle First() const { return *first_; }
  FileHandle Second() const { return *second_; }

 private:
  std::optional<FileHandle> first_;
  std::optional<FileHandle> second_;
};

bool Matches(const unsigned char* expected, const unsigned char* found, std::size_t length,
             bool zerosMayStandIn) {
  if (!zerosMayStandIn) return std::equal(expected, expected + length, found);
  for (std::size_t i = 0; i < length; ++i) {
    if (found[i] != expected[i] && found[i] != 0) return false;
  }
  return true;
}

bool ReadWhole(FileHandle file, std::uint64_t offset, std::vector<unsigned char>& buffer,
               std::size_t length) {
  return ReadFileAt(file, offset, std::span(buffer.data(), length)) == length;
}

std::string NewNameOf(const DataFile& file) {
  const std::string_view name = file.name;
  return std::string(name.substr(0, name.find('.'))) + ".new";
}

// One interrupted run renamed B and then wrote D: D was made no earlier than B's rename, and last
// written within a minute of it. Never where the volume keeps no birth time.
bool WrittenRightAfter(const DataFile& file) {
  const auto data = TimesOf(file.name);
  const auto backup = TimesOf(file.backupName);
  return data && backup && data->born && *data->born >= backup->statusChanged &&
         data->modified >= backup->statusChanged && data->modified - backup->statusChanged <= kMinute;
}

bool WholeRecords(std::uint64_t length, int recordLength) {
  return length % static_cast<std::uint64_t>(recordLength) == 0;
}

// A later layout of the file that the data file's length also fits.
std::optional<std::string_view> LaterLayoutFitted(const DataFile& file, std::size_t step,
                                                  std::uint64_t length) {
  for (std::size_t later = step; later < file.steps.size(); ++later) {
    if (WholeRecords(length, file.steps[later].newRecordLength)) return file.steps[later].toRelease;
  }
  return std::nullopt;
}

}  // namespace

Likeness CompareWithStep(std::string_view sourceName, const ConversionStep& step,
                         std::string_view candidateName, bool zerosMayStandIn) {
  const auto source = FileEntry(sourceName);
  const auto candidate = FileEntry(candidateName);
  if (!source || !candidate || !WholeRecords(source->length, step.oldRecordLength)) return Likeness::Other;
  const auto oldLength = static_cast<std::uint64_t>(step.oldRecordLength);
  const auto newLength = static_cast<std::uint64_t>(step.newRecordLength);
  const std::uint64_t resultLength = source->length / oldLength * newLength;
  if (candidate->length > resultLength) return Likeness::Other;
  const Likeness verdict = candidate->length == resultLength ? Likeness::Equal : Likeness::ProperPrefix;
  if (candidate->length == 0) return verdict;
  const OpenPair files(sourceName, candidateName);
  if (!files.Open()) return Likeness::Other;
  const std::uint64_t perChunk = std::max<std::uint64_t>(1, kChunk / newLength);
  std::vector<unsigned char> oldRecords(perChunk * oldLength);
  std::vector<unsigned char> expected(perChunk * newLength);
  std::vector<unsigned char> found(perChunk * newLength);
  for (std::uint64_t done = 0; done < candidate->length;) {
    const std::uint64_t records = std::min(perChunk, (candidate->length - done + newLength - 1) / newLength);
    const std::uint64_t firstRecord = done / newLength;
    if (!ReadWhole(files.First(), firstRecord * oldLength, oldRecords, records * oldLength))
      return Likeness::Other;
    step.convertRecords(oldRecords.data(), expected.data(), static_cast<std::size_t>(records));
    const auto length = static_cast<std::size_t>(std::min(records * newLength, candidate->length - done));
    if (!ReadWhole(files.Second(), done, found, length)) return Likeness::Other;
    if (!Matches(expected.data(), found.data(), length, zerosMayStandIn)) return Likeness::Other;
    done += length;
  }
  return verdict;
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

CheckVerdict JudgeCheck(const DataFile& file, std::size_t step) {
  using Kind = CheckVerdict::Kind;
  const auto data = FileEntry(file.name);
  const auto backup = FileEntry(file.backupName);
  if (!data || !backup || backup->length == 0 || SameFile(file.name, file.backupName) ||
      SameContent(file.name, file.backupName)) {
    return {};
  }
  const auto steps = file.steps;
  for (std::size_t later = step; later < steps.size(); ++later) {
    if (CompareWithStep(file.backupName, steps[later], file.name) == Likeness::Equal)
      return {Kind::Already, {}, {}};
  }
  // The backup proves the data file to be the previous step's result, whatever else it fits.
  if (step > 0 && CompareWithStep(file.backupName, steps[step - 1], file.name) == Likeness::Equal) return {};
  std::vector<std::size_t> prefixes;
  for (std::size_t each = 0; each < steps.size(); ++each) {
    if (CompareWithStep(file.backupName, steps[each], file.name) == Likeness::ProperPrefix)
      prefixes.push_back(each);
  }
  if (prefixes.size() == 1 && prefixes[0] >= step && WrittenRightAfter(file)) {
    return {prefixes[0] == step ? Kind::Redo : Kind::Already, {}, {}};
  }
  const std::string& d = data->name;
  const std::string& b = backup->name;
  if (!prefixes.empty() || data->length == 0) {
    const std::string reason = data->length == 0
                                   ? d + " is empty beside " + b
                                   : d + " holds part of an upgrade of " + b + ", or was changed since";
    return {Kind::Keep, reason,
            "quelbra: kept " + d + " and " + b + " as they are: " + reason +
                ". To upgrade from the backup: mv " + b + " " + d + ", put the shipped " + NewNameOf(file) +
                " beside it, and run Quelbra again."};
  }
  if (WholeRecords(data->length, steps[step].oldRecordLength)) {
    if (const auto later = LaterLayoutFitted(file, step, data->length)) {
      const std::string fits = "fits " + std::string(steps[step].fromRelease) + " and " + std::string(*later);
      return {Kind::Keep, d + " " + fits + " beside " + b + ", so it may be upgraded already",
              "quelbra: kept " + d + " as it is: it " + fits + ", and " + b +
                  " beside it means that it may be upgraded already. To convert it all the same, move " + b +
                  " away and run Quelbra again."};
    }
  }
  return {};
}

Leftover JudgeTemporaryFile(const DataFile& file) {
  using Kind = Leftover::Kind;
  const auto temporary = FileEntry(file.temporaryName);
  if (!temporary) return {};
  const auto data = FileEntry(file.name);
  const auto backup = FileEntry(file.backupName);
  const auto steps = file.steps;
  const std::string_view t = file.temporaryName;
  for (std::size_t step = 0; step < steps.size(); ++step) {
    if (!data) {
      if (backup && CompareWithStep(file.backupName, steps[step], t, true) == Likeness::Equal) {
        return {Kind::PutInPlace, step};
      }
      continue;
    }
    // The backup is absent, the link of an interrupted replace (or a copy of it, where the
    // directory was copied without its links), or the proof of a later step that deletes it only
    // once its result is on the disk.
    const bool backupAllows =
        !backup || SameFile(file.name, file.backupName) || SameContent(file.name, file.backupName) ||
        (step > 0 && CompareWithStep(file.backupName, steps[step - 1], file.name) == Likeness::Equal);
    if (backupAllows && CompareWithStep(file.name, steps[step], t, true) == Likeness::Equal) {
      return {Kind::PutInPlace, step};
    }
  }
  if ((data && SameContent(t, file.name)) || (backup && SameContent(t, file.backupName)))
    return {Kind::Discard};
  for (const bool fromData : {true, false}) {
    if (!(fromData ? data.has_value() : backup.has_value())) continue;
    const std::string_view source = fromData ? file.name : file.backupName;
    for (const ConversionStep& step : steps) {
      if (CompareWithStep(source, step, t, true) != Likeness::Other) return {Kind::Discard};
    }
  }
  return {Kind::Foreign};
}

void FinishLeftover(const DataFile& file, const Leftover& leftover) {
  switch (leftover.kind) {
    case Leftover::Kind::None:
    case Leftover::Kind::Foreign:
      return;
    case Leftover::Kind::Discard:
      RemoveFile(file.temporaryName);
      return;
    case Leftover::Kind::PutInPlace:
      break;
  }
  const auto data = FileEntry(file.name);
  if (!data) {
    RenameFile(file.temporaryName, file.name);
    return;
  }
  RefuseIfHeldByAnother(file.name);
  if (FileEntry(file.backupName) && !SameFile(file.name, file.backupName)) RemoveFile(file.backupName);
  ReplaceFile(file.name, file.temporaryName, file.backupName);
}

}  // namespace quelbra
