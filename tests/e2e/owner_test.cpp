// A runner who is not root upgrading data files that another user owns: the system refuses the
// old owner to the new files, so the runner keeps them, the run goes on, and a yellow line after
// each such conversion says so. The plan foresees those lines.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "e2e/upgrade_runs.h"

namespace quelbra::test {
namespace {

constexpr uid_t kRunner = 65534;

RunOptions AsRunner(RunOptions options) {
  options.wrapper = {"setpriv", "--reuid=" + std::to_string(kRunner), "--regid=" + std::to_string(kRunner),
                     "--clear-groups"};
  return options;
}

uid_t OwnerOf(const TempDir& dir, const std::string& name) {
  struct stat status {};
  EXPECT_EQ(lstat((dir / name).c_str(), &status), 0) << name;
  return status.st_uid;
}

TEST(Owners, ARefusedOwnerLeavesTheRunnerAsOwnerWithALineThatThePlanForesees) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the files to another user";
  if (RunCommand({"sh", "-c", "command -v setpriv >/dev/null"}) != 0) GTEST_SKIP() << "no setpriv";
  const TempDir dir;
  GenerateGameDirectory(dir.Path(), 3);
  // The runner may change the directory; the data files stay root's.
  ASSERT_EQ(chown(dir.Path().c_str(), kRunner, kRunner), 0);

  RunOptions plan = AsRunner(ThroughPipe(""));
  plan.arguments = {"--plan", "--from=4.4a"};
  const RunResult planned = RunProgram(dir.Path(), plan);
  const RunResult run = RunProgram(dir.Path(), AsRunner(OnTerminal("Y1")));

  ExpectEndedNormally(run, 0);
  ExpectTidyTerminalEnd(run);
  EXPECT_EQ(planned.exitStatus, 0) << planned.Describe();
  const Line spells = Upgraded("Spells.dat file upgraded from v4.4a to v4.7a.");
  const Line owned = NewColour(14, "spells.dat is now owned by nobody, who ran the upgrade.");
  const auto at = std::find(run.screen.lines.begin(), run.screen.lines.end(), spells);
  ASSERT_NE(at, run.screen.lines.end()) << run.Describe();
  ASSERT_NE(at + 1, run.screen.lines.end());
  EXPECT_EQ(*(at + 1), owned);
  // The second users step converts the runner's own intermediate file: no line for it.
  int ownerLines = 0;
  for (const Line& line : run.screen.lines)
    ownerLines += line.Text().find(" is now owned by ") != std::string::npos;
  EXPECT_EQ(ownerLines, 6);
  EXPECT_NE(
      planned.output.find("  Spells.dat file upgraded from v4.4a to v4.7a.\n"
                          "    create spells.tmp, 648 bytes\n"
                          "    replace spells.dat with spells.tmp, keeping the previous file as spells.bkp\n"
                          "    delete spells.new\n"
                          "  spells.dat is now owned by nobody, who ran the upgrade.\n"),
      std::string::npos)
      << planned.Describe();
  EXPECT_EQ(OwnerOf(dir, "spells.dat"), kRunner);
  EXPECT_EQ(OwnerOf(dir, "spells.bkp"), 0u);
}

// Root may give any owner, so its plan foresees no owner lines, whoever owns the files.
TEST(Owners, RootsPlanInAGameAccountsDirectoryForeseesNoOwnerLines) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the files to another user";
  const TempDir dir;
  GenerateGameDirectory(dir.Path(), 3);
  ASSERT_EQ(chown(dir.Path().c_str(), kRunner, kRunner), 0);
  for (const std::string& name : dir.Names())
    ASSERT_EQ(lchown((dir / name).c_str(), kRunner, kRunner), 0) << name;

  RunOptions plan = ThroughPipe("");
  plan.arguments = {"--plan", "--from=4.4a"};
  const RunResult planned = RunProgram(dir.Path(), plan);

  EXPECT_EQ(planned.exitStatus, 0) << planned.Describe();
  EXPECT_NE(planned.output.find("create spells.tmp, 648 bytes"), std::string::npos) << planned.Describe();
  EXPECT_EQ(planned.output.find(" is now owned by "), std::string::npos) << planned.Describe();
}

}  // namespace
}  // namespace quelbra::test
