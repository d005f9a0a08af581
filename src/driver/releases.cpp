/*
 * Answers which releases a data file of a given length can come from, and where each release's
 * conversion of it begins. All of it rests on one constant table with a row for each release;
 * lookups scan the table, and a ReleaseSet keeps one bit for each row. FirstStepFrom finds a
 * release's entry step for a file, RecordLengthIn turns that into a record length, and the fitting
 * functions test file lengths against it. Rows and data files are told apart by address, so both
 * must be passed by reference and never as copies.
 */
#include "driver/releases.h"

#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include "convert/data_files.h"
#include "platform/enum_rows.h"
#include "platform/run_time_error.h"

namespace quelbra {

namespace {

// Step 0 means that the file goes through all its steps.
constexpr std::array<ConvertedFrom, 6> kFromV44a = {{
    {&kSpellFile, 0},
    {&kMonsterFile, 0},
    {&kNonPlayerFile, 0},
    {&kTreasureFile, 0},
    {&kRoomFile, 0},
    {&kUserFile, 0},
}};
// v4.5a has v4.4a's rooms and the user layout between the two user steps; its other files are
// v4.7a's already.
constexpr std::array<ConvertedFrom, 2> kFromV45a = {{
    {&kRoomFile, 0},
    {&kUserFile, 1},
}};

// An empty list of conversions means that no file needs a step. The spans view the arrays above,
// which must therefore stay static.
constexpr std::array<Release, kReleaseCount> kReleases = {{
    {"4.4a", "1", "v4.4a", FromVersion::V44a, kFromV44a},
    {"4.5a", "2", "v4.5a", FromVersion::V45a, kFromV45a},
    {"4.6a", "3", "v4.6a", FromVersion::V46a, {}},
    {"new", "4", "New Install", FromVersion::NewInstall, {}, false},
    {"", "", "v4.7a", std::nullopt, {}},
}};

// FromVersion{} is 0, which is no enumerator, so a row among the first four that lacks its answer
// fails the check.
static_assert(RowPerValue(std::span(kReleases).first(kReleaseCount - 1), FromVersion::V44a,
                          FromVersion::NewInstall,
                          [](const Release& release) { return release.fromVersion.value_or(FromVersion{}); }),
              "the answers in the order of their values");
static_assert(!kReleases.back().fromVersion, "v4.7a, no answer, last");

// The distance from the table's start, 1 for v4.5a. The release must be an element of kReleases;
// the address of a copy gives no valid row.
std::size_t RowOf(const Release& release) { return static_cast<std::size_t>(&release - kReleases.data()); }

// "a, b or c", with `lastJoin` before the last.
std::string Listed(const std::vector<std::string_view>& items, std::string_view lastJoin) {
  std::string listed;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The first item is tested before the last, so a single item gets no join at all.
    listed.append(i == 0 ? "" : i + 1 == items.size() ? lastJoin : ", ").append(items[i]);
  }
  return listed;
}

}  // namespace

const std::array<Release, kReleaseCount>& Releases() { return kReleases; }

void ReleaseSet::Add(const Release& release) { rows_.set(RowOf(release)); }

bool ReleaseSet::Has(const Release& release) const { return rows_.test(RowOf(release)); }

ReleaseSet ReleaseSet::All() {
  ReleaseSet all;
  all.rows_.set();
  return all;
}

// An optional without a value equals no answer, so v4.7a's row is never found. The answer must be
// one of the enumerators, since the search result is dereferenced unchecked.
const Release& ReleaseAnswering(FromVersion fromVersion) {
  // Every answer has its row.
  return *std::find_if(kReleases.begin(), kReleases.end(),
                       [&](const Release& release) { return release.fromVersion == fromVersion; });
}

const Release* ReleaseWithOption(std::string_view option) {
  const auto found = std::find_if(kReleases.begin(), kReleases.end(), [&](const Release& release) {
    // Rows without an option are passed over, so an empty value finds none.
    return !release.option.empty() && release.option == option;
  });
  return found == kReleases.end() ? nullptr : &*found;
}

const Release* ReleaseWithKey(std::string_view key) {
  const auto found = std::find_if(kReleases.begin(), kReleases.end(), [&](const Release& release) {
    return !release.key.empty() && release.key == key;
  });
  return found == kReleases.end() ? nullptr : &*found;
}

std::string ReleaseOptionsText() {
  std::vector<std::string_view> options;
  for (const Release& release : kReleases) {
    if (!release.option.empty()) options.push_back(release.option);
  }
  return Listed(options, " or ");
}

std::string ConvertedReleasesText() {
  std::vector<std::string_view> names;
  for (const Release& release : kReleases) {
    // The first test leaves out v4.7a, the second the new install.
    if (release.fromVersion && release.hasDataFiles) names.push_back(release.name);
  }
  return Listed(names, ", and ");
}

std::optional<std::size_t> FirstStepFrom(const Release& release, const DataFile& file) {
  for (const ConvertedFrom& converted : release.converts) {
    if (converted.file == &file) return converted.firstStep;
  }
  return std::nullopt;
}

int RecordLengthIn(const DataFile& file, const Release& release) {
  const auto first = FirstStepFrom(release, file);
  // In v4.5a the users file enters at step 1, so that step's old length holds; the spell file is
  // not converted from there, so the new length of its last step does.
  return first ? file.steps[*first].oldRecordLength : file.steps.back().newRecordLength;
}

ReleaseSet ReleasesFitting(const DataFile& file, std::uint64_t length) {
  ReleaseSet fitting;
  for (const Release& release : kReleases) {
    if (release.hasDataFiles && WholeRecords(length, RecordLengthIn(file, release), EmptyFile::Counts))
      fitting.Add(release);
  }
  return fitting;
}

// Unlike the set-building functions here, lets the caller decide whether an empty file counts.
bool WholeRecordsOfARelease(const DataFile& file, std::uint64_t length, EmptyFile empty) {
  return std::ranges::any_of(kReleases, [&](const Release& release) {
    return release.hasDataFiles && WholeRecords(length, RecordLengthIn(file, release), empty);
  });
}

ReleaseSet OldReleasesFitting(const DataFile& file, std::uint64_t length) {
  ReleaseSet fitting;
  for (const Release& release : kReleases) {
    // Tests whether there is a step, not its number, so step 0 passes. A new install has no steps
    // and drops out without a test of its own.
    if (FirstStepFrom(release, file) &&
        WholeRecords(length, RecordLengthIn(file, release), EmptyFile::Counts))
      fitting.Add(release);
  }
  return fitting;
}

ReleaseSet ReleasesConverting(const DataFile& file, std::uint64_t length) {
  ReleaseSet converting;
  for (const Release& release : kReleases) {
    const auto first = FirstStepFrom(release, file);
    if (!first) continue;
    // Looks at the later steps as well as the first, so a file already part of the way through
    // still counts. Adding a release twice changes nothing.
    for (std::size_t step = *first; step < file.steps.size(); ++step) {
      if (WholeRecords(length, file.steps[step].oldRecordLength, EmptyFile::Counts)) converting.Add(release);
    }
  }
  return converting;
}

std::vector<LayoutFit> FitsOf(const DataFile& file, std::uint64_t length) {
  const ReleaseSet fitting = ReleasesFitting(file, length);
  std::vector<LayoutFit> fits;
  int previousLength = 0;
  for (const Release& release : kReleases) {
    // Skipped before previousLength is touched, so the new install does not part v4.6a from v4.7a.
    if (!release.hasDataFiles) continue;
    const int recordLength = RecordLengthIn(file, release);
    if (fitting.Has(release)) {
      // A new group starts where the record length changes. For rooms, v4.4a and v4.5a share step
      // 0's old length and v4.6a and v4.7a the final one, so an empty file gives two groups of 0
      // records if those lengths differ. The test for no fits yet ensures that back() has an
      // element.
      if (recordLength != previousLength || fits.empty()) {
        fits.push_back({length / static_cast<std::uint64_t>(recordLength), {}});
      }
      fits.back().releases.push_back(release.name);
    }
    previousLength = recordLength;
  }
  return fits;
}

void RaiseRefusal(std::string reason, std::string name, std::string otherName) {
  Raise(RunTimeError{std::nullopt, std::move(reason), ErrorCause::ReleaseContradicted, std::nullopt,
                     std::move(name), std::move(otherName)});
}

}  // namespace quelbra
