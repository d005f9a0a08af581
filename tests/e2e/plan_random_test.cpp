// The plan foresees the run on directories that no one wrote by hand: generated from a seed,
// with second dots (spells.old.new), letter-case twins (SPELLS.NEW beside spells.new, Spells.bkp
// beside spells.bkp), links and directories under data-file names, read-only, unreadable and
// empty files, lengths that fit v4.4a, v4.5a, v4.7a or no release, and every release chosen;
// most as root, some as the directory's owner and some on a disk with little room. Each
// directory is played as plan and then run. A failure names its seed, and
// QUELBRA_TEST_PLAN_SEED=N plays that directory alone.

#include <gtest/gtest.h>

#include <iostream>
#include <set>

#include "e2e/random_directories.h"

namespace quelbra::test {
namespace {

constexpr int kShards = 8;
constexpr int kDirectoriesPerShard = 40;

class RandomDirectories : public ::testing::TestWithParam<int> {};

TEST_P(RandomDirectories, ThePlanForeseesTheRun) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "wine shows no symbolic link as a link, nor two names in one";
  const int shard = GetParam();
  int first = shard * kDirectoriesPerShard;
  int last = first + kDirectoriesPerShard - 1;
  if (const std::string only = EnvironmentOr("QUELBRA_TEST_PLAN_SEED", ""); !only.empty()) {
    const int seed = std::stoi(only);
    const int home = seed >= 0 && seed < kShards * kDirectoriesPerShard ? seed / kDirectoriesPerShard : 0;
    if (home != shard) GTEST_SKIP() << "QUELBRA_TEST_PLAN_SEED names another directory";
    first = last = seed;
  }
  std::set<std::string> skipped;
  for (int seed = first; seed <= last && !HasFailure(); ++seed) {
    const Generated generated = Generator(static_cast<unsigned>(seed)).Generate();

    const PlayedPlanAndRun played = PlayPlanAndRun(generated.setup, generated.release, generated.setting);

    if (played.skipped) {
      skipped.insert(*played.skipped);
      continue;
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + " (QUELBRA_TEST_PLAN_SEED=" + std::to_string(seed) +
                 " replays it), --from=" + generated.release + ", " + Describe(generated.setting) +
                 ", the directory:\n" + Describe(played.before));
    ExpectPlanForeseesRun(played, generated.release);
  }
  for (const std::string& why : skipped) std::cout << "Some directories were left out: " << why << "\n";
}

INSTANTIATE_TEST_SUITE_P(Seeded, RandomDirectories, ::testing::Range(0, kShards), [](const auto& info) {
  const int first = info.param * kDirectoriesPerShard;
  return "seeds_" + std::to_string(first) + "_to_" + std::to_string(first + kDirectoriesPerShard - 1);
});

}  // namespace
}  // namespace quelbra::test
