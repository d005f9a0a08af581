// A power cut before each call of an upgrade on ext4, then a rerun with the .new files shipped
// again: every data file ends as its original's conversion. The machine cannot cut its own
// power, so each run is killed before its call on a loop-mounted image with a long commit
// interval, and the image is copied as the device holds it at that moment (power_cut.sh).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/upgrade_runs.h"

namespace quelbra::test {
namespace {

const std::filesystem::path kScript = std::filesystem::path(__FILE__).parent_path() / "power_cut.sh";

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(PowerCuts, BeforeEachCallOnExt4AndTheUpgradeRunAgainConverges) {
  for (const char* tool : {"unshare", "losetup", "mkfs.ext4", "e2fsck", "findmnt"}) {
    if (RunCommand({"sh", "-c", std::string("command -v ") + tool + " >/dev/null"}) != 0) {
      GTEST_SKIP() << tool << " is not installed";
    }
  }
  if (access("/dev/loop-control", R_OK | W_OK) != 0) GTEST_SKIP() << "no loop devices";
  ScratchDir scratch;
  const GameDirectory game = GenerateGameDirectory(scratch / "source" / "game", 5);
  const auto shipped = scratch / "shipped";
  std::filesystem::create_directory(shipped);
  for (const auto& [name, bytes] : game.files) {
    if (name.ends_with(".new")) std::ofstream(shipped / name, std::ios::binary) << bytes;
  }
  const auto image = scratch / "base.img";
  ASSERT_EQ(RunCommand({"truncate", "-s", "8M", image.string()}), 0);
  ASSERT_EQ(RunCommand({"mkfs.ext4", "-q", "-F", image.string()}), 0);
  std::filesystem::create_directory(scratch / "mount");
  if (RunCommand({"unshare", "-m", "sh", "-c",
                  "mount -o loop \"$0\" \"$1\" && cp -a \"$2\" \"$1/game\" && umount \"$1\"", image.string(),
                  (scratch / "mount").string(), (scratch / "source" / "game").string()}) != 0) {
    GTEST_SKIP() << "cannot mount an ext4 image in a mount namespace of its own";
  }

  // The calls of one undisturbed run, counted on a copy of the directory.
  const auto counted = scratch / "counted";
  std::filesystem::create_directory(counted);
  game.WriteTo(counted);
  RunOptions counting = ThroughPipe("Y1");
  counting.binary = QUELBRA_FAULTY_BINARY;
  counting.environment = {"QUELBRA_CALL_REPORT=" + (scratch / "report").string()};
  ASSERT_EQ(RunProgram(counted, counting).exitStatus, 0);
  const CallReport report = ReadReport(scratch / "report");
  ASSERT_GT(report.calls, 0);

  int failing = 0;
  for (long cutAt = 1; cutAt <= report.calls && failing < 5; ++cutAt) {
    SCOPED_TRACE("power cut before call " + std::to_string(cutAt) + " of " + std::to_string(report.calls) +
                 " (" + CallInContext(report, static_cast<std::size_t>(cutAt - 1)) + ")");
    const auto work = scratch / ("cut-" + std::to_string(cutAt));
    const auto after = work / "after";
    std::filesystem::create_directory(work);
    ASSERT_EQ(RunCommand({"unshare", "-m", "sh", kScript.string(), image.string(), work.string(),
                          std::to_string(cutAt), QUELBRA_FAULTY_BINARY, QUELBRA_BINARY, shipped.string(),
                          after.string()}),
              0);
    const std::vector<std::string> problems = CheckConverged(game, ReadDirectory(after));
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems) << "\nafter the cut:\n"
                                  << ReadText(work / "killed.out") << "e2fsck:\n"
                                  << ReadText(work / "fsck.out") << "the rerun:\n"
                                  << ReadText(work / "rerun.out");
    if (!problems.empty()) ++failing;
    std::filesystem::remove_all(work);
  }
}

}  // namespace
}  // namespace quelbra::test
