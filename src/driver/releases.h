// The releases of the game: the ones that data files come from, as --from and the version menu
// name them, and v4.7a, which the run brings them to. One row a release.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/data_file.h"
#include "records/whole_records.h"

namespace quelbra {

// The operator's answer: the release that the existing data files come from.
enum class FromVersion : std::int16_t {
  V44a = 1,
  V45a = 2,
  V46a = 3,
  NewInstall = 4,  // converts what v4.6a converts, nothing; told apart only where it is named
};

// A data file that a release converts: by its steps from `firstStep` on, the step whose old layout
// the release's file has.
struct ConvertedFrom {
  const DataFile* file;
  std::size_t firstStep;
};

struct Release {
  std::string_view option;                 // as --from takes it: "4.4a", "new"; empty for v4.7a, no answer
  std::string_view key;                    // of the version menu: "1"; empty for v4.7a
  std::string_view name;                   // "v4.4a", "New Install"
  std::optional<FromVersion> fromVersion;  // empty for v4.7a
  std::span<const ConvertedFrom> converts;
  bool hasDataFiles = true;  // a new install brings none, so no length is of its layouts
};

inline constexpr std::size_t kReleaseCount = 5;

// In the order of the version menu, v4.7a after the answers.
const std::array<Release, kReleaseCount>& Releases();

// Some of the table's releases.
class ReleaseSet {
 public:
  void Add(const Release& release);
  [[nodiscard]] bool Has(const Release& release) const;
  [[nodiscard]] bool Empty() const { return rows_.none(); }
  ReleaseSet& operator&=(const ReleaseSet& other) {
    rows_ &= other.rows_;
    return *this;
  }
  [[nodiscard]] static ReleaseSet All();

 private:
  std::bitset<kReleaseCount> rows_;
};

// The release that the answer stands for.
const Release& ReleaseAnswering(FromVersion fromVersion);
// The release of a --from value or a menu key, exactly as the table has it; null for none.
const Release* ReleaseWithOption(std::string_view option);
const Release* ReleaseWithKey(std::string_view key);

// The releases that --from takes, as the help and the messages word them: "4.4a, 4.5a, 4.6a or
// new".
[[nodiscard]] std::string ReleaseOptionsText();
// The releases whose data files a run converts: "v4.4a, v4.5a, and v4.6a".
[[nodiscard]] std::string ConvertedReleasesText();

// The first step that converts the release's data file; none where it converts nothing of it.
std::optional<std::size_t> FirstStepFrom(const Release& release, const DataFile& file);

// The record length of the data file in a release: the old layout of its first step from there,
// else v4.7a's.
int RecordLengthIn(const DataFile& file, const Release& release);

// The releases with data files whose layout of this one a length is whole records of (an empty
// file is of every layout).
ReleaseSet ReleasesFitting(const DataFile& file, std::uint64_t length);
// Whether some release with data files has the length's layout of this one.
[[nodiscard]] bool WholeRecordsOfARelease(const DataFile& file, std::uint64_t length, EmptyFile empty);

// Of those, the releases that convert the data file: the old layouts that a length fits.
ReleaseSet OldReleasesFitting(const DataFile& file, std::uint64_t length);

// The releases whose steps convert a data file of this length: the old layout of one of their
// steps of it fits (v4.4a's second user step converts a v4.5a users.dat).
ReleaseSet ReleasesConverting(const DataFile& file, std::uint64_t length);

// A whole number of records that a length makes in one layout, with the releases of that layout.
struct LayoutFit {
  std::uint64_t records;
  std::vector<std::string_view> releases;
};
// Each layout that a length of the data file fits, in the table's order, the releases of one
// layout in a row together; every layout for an empty file.
[[nodiscard]] std::vector<LayoutFit> FitsOf(const DataFile& file, std::uint64_t length);

// Stops the run where it declines to go on with the release chosen, with no error number: the
// reason says why, of the files named.
[[noreturn]] void RaiseRefusal(std::string reason, std::string name, std::string otherName = {});

}  // namespace quelbra
