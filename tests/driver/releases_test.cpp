#include "driver/releases.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "convert/data_files.h"

namespace quelbra {
namespace {

// The names of a set's releases, in the table's order: "v4.4a v4.5a".
std::string Names(const ReleaseSet& releases) {
  std::string names;
  for (const Release& release : Releases()) {
    if (releases.Has(release)) names.append(names.empty() ? "" : " ").append(release.name);
  }
  return names;
}

struct LengthCase {
  const DataFile* file;
  std::uint64_t length;
  const char* fitting;
  const char* oldFitting;  // of those, the ones that convert the file
  const char* converting;
  friend std::ostream& operator<<(std::ostream& out, const LengthCase& c) {
    return out << c.file->name << " of " << c.length << " bytes";
  }
};

class ReleasesOfALengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ReleasesOfALengthTest, FollowTheLayoutsOfTheFile) {
  const LengthCase& row = GetParam();
  EXPECT_EQ(Names(ReleasesFitting(*row.file, row.length)), row.fitting);
  EXPECT_EQ(Names(OldReleasesFitting(*row.file, row.length)), row.oldFitting);
  EXPECT_EQ(Names(ReleasesConverting(*row.file, row.length)), row.converting);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ReleasesOfALengthTest,
    ::testing::Values(
        // An empty file is of every layout, but never of a new install, which brings no files.
        LengthCase{&kSpellFile, 0, "v4.4a v4.5a v4.6a v4.7a", "v4.4a", "v4.4a"},
        LengthCase{&kSpellFile, 258 * 3, "v4.4a", "v4.4a", "v4.4a"},
        // v4.5a's spells are v4.7a's already: nothing converts them.
        LengthCase{&kSpellFile, 216 * 3, "v4.5a v4.6a v4.7a", "", ""},
        LengthCase{&kSpellFile, 258 * 3 + 1, "", "", ""},
        // The rooms' one layout of v4.4a and v4.5a.
        LengthCase{&kRoomFile, 978 * 10, "v4.4a v4.5a", "v4.4a v4.5a", "v4.4a v4.5a"},
        LengthCase{&kUserFile, 1104 * 3, "v4.4a", "v4.4a", "v4.4a"},
        // Between the two user steps: v4.4a's second step converts it too.
        LengthCase{&kUserFile, 1106 * 3, "v4.5a", "v4.5a", "v4.4a v4.5a"},
        // 138 users of v4.7a are 139 of v4.4a.
        LengthCase{&kUserFile, 1112 * 138, "v4.4a v4.6a v4.7a", "v4.4a", "v4.4a"},
        LengthCase{&kUserFile, 1112 * 3, "v4.6a v4.7a", "", ""}));

TEST(ReleasesTest, EveryAnswerHasItsRowAndTheMenuKeysAndOptionsFindIt) {
  for (const FromVersion answer :
       {FromVersion::V44a, FromVersion::V45a, FromVersion::V46a, FromVersion::NewInstall}) {
    const Release& release = ReleaseAnswering(answer);
    EXPECT_EQ(release.fromVersion, answer);
    EXPECT_EQ(ReleaseWithKey(release.key), &release);
    EXPECT_EQ(ReleaseWithOption(release.option), &release);
  }
  // v4.7a is no answer: no empty key or value stands for it.
  EXPECT_EQ(ReleaseWithKey(""), nullptr);
  EXPECT_EQ(ReleaseWithOption(""), nullptr);
}

}  // namespace
}  // namespace quelbra
