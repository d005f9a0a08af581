// Volumes that game directories often live on, mounted through FUSE: FAT (USB sticks, images for
// DOS emulators), which has no owners or modes, and exFAT, which takes names in any letter case
// for one. Skipped where the machine has no FUSE or the tools for these file systems.

#include "e2e/fuse_volume.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "e2e/upgrade_runs.h"

namespace quelbra::test {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> FilesIn(const fs::path& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    std::ifstream stream(entry.path(), std::ios::binary);
    files[entry.path().filename()] = std::string(std::istreambuf_iterator<char>(stream), {});
  }
  return files;
}

// FAT has no owners or modes: a run as root used to give every new data file its owner, which
// the FAT driver refuses, and stopped at the first conversion with the data file left absent.
TEST(FuseVolumes, AnUpgradeOnFatLeavesTheBytesOfOneOnExt4) {
  const TempDir dir;
  const FuseVolume volume(dir.Path(), FuseVolume::Kind::Fat);
  if (!volume.SkipReason().empty()) GTEST_SKIP() << volume.SkipReason();
  const TempDir reference;
  GenerateGameDirectory(volume.Path(), 40);
  GenerateGameDirectory(reference.Path(), 40);

  const RunResult onFat = RunProgram(volume.Path(), ThroughPipe("Y1"));
  const RunResult onExt4 = RunProgram(reference.Path(), ThroughPipe("Y1"));

  ExpectEndedNormally(onFat, 0);
  EXPECT_EQ(onFat.output, onExt4.output);
  EXPECT_EQ(FilesIn(volume.Path()), FilesIn(reference.Path()));
  EXPECT_TRUE(fs::exists(volume.Path() / "users.bkp"));
}

// exFAT takes SPELLS.DAT and spells.dat for one name: a directory of that name keeps
// spells.new from being installed, and the plan, which asks the volume for its rule, says so.
TEST(FuseVolumes, OnExFatThePlanForeseesANameTakenInAnotherLetterCase) {
  const TempDir dir;
  const FuseVolume volume(dir.Path(), FuseVolume::Kind::ExFat);
  if (!volume.SkipReason().empty()) GTEST_SKIP() << volume.SkipReason();
  { std::ofstream(volume.Path() / "spells.new") << "shipped"; }
  fs::create_directory(volume.Path() / "SPELLS.DAT");

  RunOptions plan = ThroughPipe("");
  plan.arguments = {"--plan", "--from=4.4a"};
  const RunResult planned = RunProgram(volume.Path(), plan);
  const RunResult run = RunProgram(volume.Path(), OnTerminal("Y1"));

  EXPECT_EQ(planned.exitStatus, 58) << planned.Describe();
  EXPECT_NE(planned.output.find("  Critical error  58 !\n"), std::string::npos) << planned.Describe();
  ExpectEndedInTrap(run, 58);
  EXPECT_TRUE(fs::exists(volume.Path() / "spells.new"));
  EXPECT_TRUE(fs::is_directory(volume.Path() / "SPELLS.DAT"));
}

// Without hard links the conversion is put in place with two renames. A rerun with the .new
// files shipped again recognises every file as upgraded and changes nothing.
TEST(FuseVolumes, OnFatARerunWithTheNewFilesShippedAgainFindsEveryFileUpgradedAlready) {
  const TempDir dir;
  const FuseVolume volume(dir.Path(), FuseVolume::Kind::Fat);
  if (!volume.SkipReason().empty()) GTEST_SKIP() << volume.SkipReason();
  const GameDirectory game = GenerateGameDirectory(volume.Path(), 40);

  ExpectEndedNormally(RunProgram(volume.Path(), ThroughPipe("Y1")), 0);
  const auto upgraded = FilesIn(volume.Path());
  for (const auto& [name, bytes] : game.files) {
    if (!name.ends_with(".new")) continue;
    std::ofstream(volume.Path() / name, std::ios::binary) << bytes;
  }
  const RunResult rerun = RunProgram(volume.Path(), ThroughPipe("Y1"));

  ExpectEndedNormally(rerun, 0);
  int already = 0;
  for (const std::string& line : OutputLines(rerun.output)) {
    if (line.find(" file upgraded ") != std::string::npos) ADD_FAILURE() << "converted again: " << line;
    if (line.find(" file already upgraded ") != std::string::npos) ++already;
  }
  EXPECT_EQ(already, 7) << rerun.Describe();  // both user steps
  EXPECT_TRUE(FilesIn(volume.Path()) == upgraded) << "files changed by the rerun";
}

}  // namespace
}  // namespace quelbra::test
