// A power cut before each call of an upgrade on an ext4, XFS or Btrfs image, then a rerun with the
// .new files shipped again: every data file ends as its original's conversion. The machine cannot
// cut its own power, so each run is killed before its call on a loop-mounted image that writes
// back late, and the image is copied as the device holds it at that moment (power_cut.sh). Where
// a temporary file had not all reached the disk, the same cut is also tried with its length kept
// and its missing range read as zeros.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "e2e/upgrade_runs.h"

namespace quelbra::test {
namespace {

const std::filesystem::path kScript = std::filesystem::path(__FILE__).parent_path() / "power_cut.sh";

struct FileSystem {
  std::string type;
  std::string imageSize;  // sparse; mkfs.xfs wants 300 MiB at least, mkfs.btrfs 109 MiB
  std::vector<std::string> make;
  std::string check;
};

std::ostream& operator<<(std::ostream& out, const FileSystem& fileSystem) { return out << fileSystem.type; }

const FileSystem kFileSystems[] = {
    {"ext4", "8M", {"mkfs.ext4", "-q", "-F"}, "e2fsck"},
    {"xfs", "300M", {"mkfs.xfs", "-q", "-f"}, "xfs_repair"},
    {"btrfs", "128M", {"mkfs.btrfs", "-q", "-f"}, "btrfs"},
};

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The data files that hold nothing but zeros, for the messages.
std::string OnlyZeros(const Snapshot& directory) {
  std::string names;
  for (const auto& [name, entry] : directory) {
    if (name.ends_with(".dat") && !entry.bytes.empty() &&
        entry.bytes.find_first_not_of('\0') == std::string::npos)
      names += " " + name;
  }
  return names.empty() ? " none" : names;
}

class PowerCuts : public ::testing::TestWithParam<FileSystem> {};

TEST_P(PowerCuts, BeforeEachCallAndTheUpgradeRunAgainConverges) {
  const FileSystem& fileSystem = GetParam();
  for (const std::string& tool : {std::string("unshare"), std::string("losetup"), std::string("findmnt"),
                                  fileSystem.make[0], fileSystem.check}) {
    if (RunCommand({"sh", "-c", "command -v " + tool + " >/dev/null"}) != 0) {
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
  ASSERT_EQ(RunCommand({"truncate", "-s", fileSystem.imageSize, image.string()}), 0);
  std::vector<std::string> make = fileSystem.make;
  make.push_back(image.string());
  ASSERT_EQ(RunCommand(make), 0);
  std::filesystem::create_directory(scratch / "mount");
  if (RunCommand({"unshare", "-m", "sh", "-c",
                  "mount -o loop \"$0\" \"$1\" && cp -a \"$2\" \"$1/game\" && umount \"$1\"", image.string(),
                  (scratch / "mount").string(), (scratch / "source" / "game").string()}) != 0) {
    GTEST_SKIP() << "cannot mount an " << fileSystem.type << " image in a mount namespace of its own";
  }
  const auto runScript = [&](long cutAt, const std::filesystem::path& work) {
    return RunCommand({"unshare", "-m", "sh", kScript.string(), fileSystem.type, image.string(),
                       work.string(), std::to_string(cutAt), QUELBRA_FAULTY_BINARY, QUELBRA_BINARY,
                       shipped.string()});
  };

  // The calls of one undisturbed run, counted on the same file system: the order in which a
  // directory lists its files is the file system's.
  ASSERT_EQ(runScript(0, scratch / "counted"), 0) << ReadText(scratch / "counted" / "whole.out");
  const CallReport report = ReadReport(scratch / "counted" / "report");
  ASSERT_GT(report.calls, 0);

  int failing = 0;
  int failingZeroed = 0;
  int zeroedCuts = 0;
  for (long cutAt = 1; cutAt <= report.calls && failing < 5; ++cutAt) {
    SCOPED_TRACE("power cut on " + fileSystem.type + " before call " + std::to_string(cutAt) + " of " +
                 std::to_string(report.calls) + " (" +
                 CallInContext(report, static_cast<std::size_t>(cutAt - 1)) + ")");
    const auto work = scratch / ("cut-" + std::to_string(cutAt));
    ASSERT_EQ(runScript(cutAt, work), 0);
    const std::vector<std::string> problems = CheckConverged(game, ReadDirectory(work / "after"));
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems) << "\nafter the cut:\n"
                                  << ReadText(work / "killed.out") << "the check of the image:\n"
                                  << ReadText(work / "check.out") << "the rerun:\n"
                                  << ReadText(work / "rerun.out");
    if (!problems.empty()) ++failing;
    if (std::filesystem::exists(work / "zeroed")) {
      ++zeroedCuts;
      const Snapshot zeroedAfter = ReadDirectory(work / "zeroed-after");
      const std::vector<std::string> zeroedProblems = CheckConverged(game, zeroedAfter);
      // A few are enough to show a fault here without hiding the plain cuts after them.
      if (failingZeroed < 5) {
        EXPECT_TRUE(zeroedProblems.empty())
            << ::testing::PrintToString(zeroedProblems) << "\nwith the length kept and zeros in place of:\n"
            << ReadText(work / "zeroed") << "data files of zeros only afterwards:" << OnlyZeros(zeroedAfter)
            << "\nthe rerun:\n"
            << ReadText(work / "zeroed-rerun.out");
      }
      if (!zeroedProblems.empty()) ++failingZeroed;
    }
    std::filesystem::remove_all(work);
  }
  // The cuts between a temporary file's writes and its flush.
  EXPECT_GT(zeroedCuts, 0);
  std::cout << report.calls << " cuts on " << fileSystem.type << ", " << zeroedCuts
            << " of them also with a temporary file's length kept and its data lost (" << failingZeroed
            << " of these did not converge)\n";
}

INSTANTIATE_TEST_SUITE_P(FileSystems, PowerCuts, ::testing::ValuesIn(kFileSystems),
                         [](const ::testing::TestParamInfo<FileSystem>& row) { return row.param.type; });

}  // namespace
}  // namespace quelbra::test
