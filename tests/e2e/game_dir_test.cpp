// Whole runs on generated game directories: the generator writes what the program expects of
// each release, and one run upgrades every data file and installs the rest.

#include <gtest/gtest.h>

#include "e2e/e2e.h"

namespace quelbra::test {
namespace {

// Ten records in every data file, the count that the size checks multiply by. One test asks for it
// with "--records 10"; the v4.5a test passes no count and so also relies on ten being the
// generator's default.
constexpr std::size_t kRecords = 10;

// Puts the directory first and the given arguments after it. The result comes back unchecked, so
// that tests of rejected command lines can use it as well as Generate.
RunResult MakeGameDir(const TempDir& dir, std::vector<std::string> arguments) {
  RunOptions options;
  options.binary = MAKE_GAME_DIR_BINARY;
  options.arguments = {dir.Path().string()};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  return RunProgram(dir.Path(), options);
}

// Runs the generator, which must succeed without printing anything, and returns the directory's
// entries by lower-case name. The checks are EXPECTs, since ASSERT cannot be used in a function
// that returns a value; after a failure the caller still gets whatever was written.
std::map<std::string, std::string> Generate(const TempDir& dir, std::vector<std::string> arguments) {
  RunResult made = MakeGameDir(dir, std::move(arguments));
  EXPECT_EQ(made.exitStatus, 0) << made.Describe();
  EXPECT_EQ(made.output, "");
  return EntriesByLowerName(dir);
}

// Keeps the names beside the lengths, so comparing two of these maps also catches a file that is
// missing or left over.
std::map<std::string, std::size_t> Sizes(const std::map<std::string, std::string>& entries) {
  std::map<std::string, std::size_t> sizes;
  for (const auto& [name, bytes] : entries) sizes[name] = bytes.size();
  return sizes;
}

// Each .new file holds whole v4.7a records.
void ExpectNewFilesOfV47Records(const std::map<std::string, std::string>& entries) {
  // The length in bytes of one v4.7a record in each file.
  const std::map<std::string, std::size_t> kV47Lengths = {{"spells.new", 216},   {"monsters.new", 144},
                                                          {"nonplyrs.new", 144}, {"treasure.new", 140},
                                                          {"rooms.new", 980},    {"users.new", 1112}};
  for (const auto& [name, length] : kV47Lengths) {
    // Guards the at() below, which would throw for a missing name. A failure here leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ(entries.count(name), 1u) << name;
    std::size_t size = entries.at(name).size();
    // Zero is a multiple of every length, so an empty file has to be ruled out separately. For
    // spells.new, 432 bytes pass as two records and 433 fail.
    EXPECT_TRUE(size > 0 && size % length == 0) << name << " has " << size << " bytes";
  }
  // The help file has no record length to check. With help.dat absent at the start, one found
  // after the run can only have come from help.new.
  EXPECT_EQ(entries.count("help.new"), 1u);
  EXPECT_EQ(entries.count("help.dat"), 0u);
}

TEST(GameDir, V44DirectoryIsUpgradedInOneRun) {
  TempDir dir;
  std::map<std::string, std::string> before = Generate(dir, {"--records", "10"});
  ExpectNewFilesOfV47Records(before);

  RunResult result = RunProgram(dir.Path(), OnTerminal("Y1"));

  ExpectEndedNormally(result, 0);
  ExpectLines(result.screen, AcceptedDialogue("1"),
              {Renamed("help.new", "help.dat"), Upgraded("Spells.dat file upgraded from v4.4a to v4.7a."),
               Upgraded("Monsters.dat file upgraded from v4.4a to v4.7a."),
               Upgraded("Nonplyrs.dat file upgraded from v4.4a to v4.7a."),
               Upgraded("Treasure.dat file upgraded from v4.4a to v4.7a."),
               Upgraded("Rooms.dat file upgraded from v4.5a to v4.7a."),
               Upgraded("Users.dat file upgraded from v4.4a to v4.5a."),
               Upgraded("Users.dat file upgraded from v4.5a to v4.7a.")},
              Closing());
  // The users file is the only one that takes two steps, v4.4a to v4.5a and then v4.5a to v4.7a.
  // The second line has to follow the first directly, with no other file's line between them.
  std::vector<std::string> texts = result.screen.Texts();
  auto firstUserStep = std::find(texts.begin(), texts.end(), "Users.dat file upgraded from v4.4a to v4.5a.");
  // Stops the test before the iterator is dereferenced when the first step was never shown.
  ASSERT_NE(firstUserStep, texts.end());
  EXPECT_EQ(*(firstUserStep + 1), "Users.dat file upgraded from v4.5a to v4.7a.");

  std::map<std::string, std::string> after = EntriesByLowerName(dir);
  // The whole directory is compared, so a .new file left behind would fail here too. The users
  // backup has records of 1106 bytes, the v4.5a length, because it comes from the second step:
  // 11060 bytes beside a users.dat of 11120.
  EXPECT_EQ(Sizes(after), (std::map<std::string, std::size_t>{{"help.dat", before["help.new"].size()},
                                                              {"monsters.bkp", kRecords * 186},
                                                              {"monsters.dat", kRecords * 144},
                                                              {"nonplyrs.bkp", kRecords * 186},
                                                              {"nonplyrs.dat", kRecords * 144},
                                                              {"rooms.bkp", kRecords * 978},
                                                              {"rooms.dat", kRecords * 980},
                                                              {"spells.bkp", kRecords * 258},
                                                              {"spells.dat", kRecords * 216},
                                                              {"treasure.bkp", kRecords * 150},
                                                              {"treasure.dat", kRecords * 140},
                                                              {"users.bkp", kRecords * 1106},
                                                              {"users.dat", kRecords * 1112}}));
  EXPECT_EQ(after["help.dat"], before["help.new"]);
  // users is left out because its backup holds the result of the first step, not the generated
  // file. The other five are converted once, so their backups must equal the generated bytes.
  for (const char* stem : {"spells", "monsters", "nonplyrs", "treasure", "rooms"}) {
    EXPECT_EQ(after[std::string(stem) + ".bkp"], before[std::string(stem) + ".dat"]) << stem;
  }
}

TEST(GameDir, V45DirectoryUpgradesRoomsAndUsersOnly) {
  TempDir dir;
  std::map<std::string, std::string> before = Generate(dir, {"--release", "4.5a", "--seed", "9"});
  ExpectNewFilesOfV47Records(before);

  RunResult result = RunProgram(dir.Path(), OnTerminal("Y2"));

  ExpectEndedNormally(result, 0);
  ExpectLines(result.screen, AcceptedDialogue("2"),
              {Renamed("help.new", "help.dat"), Upgraded("Rooms.dat file upgraded from v4.5a to v4.7a."),
               Upgraded("Users.dat file upgraded from v4.5a to v4.7a.")},
              Closing());
  std::map<std::string, std::string> after = EntriesByLowerName(dir);
  // These four must keep their bytes: the answer 2 starts from v4.5a, from which only rooms and
  // users are converted.
  for (const char* name : {"spells.dat", "monsters.dat", "nonplyrs.dat", "treasure.dat"}) {
    EXPECT_EQ(after[name], before[name]) << name;
  }
  EXPECT_EQ(after["rooms.bkp"], before["rooms.dat"]);
  EXPECT_EQ(after["users.bkp"], before["users.dat"]);
  EXPECT_EQ(Sizes(after)["rooms.dat"], kRecords * 980);
  EXPECT_EQ(Sizes(after)["users.dat"], kRecords * 1112);
  // The exact count shows that no .new file remains and that the four unconverted files got no
  // backup.
  EXPECT_EQ(after.size(), 9u);  // six data files, two backups, help.dat
}

TEST(GameDir, GeneratorIsDeterministicForASeed) {
  TempDir first, second, other;
  // Two separate directories, so equal contents come from the seed and not from files already
  // there.
  EXPECT_EQ(Generate(first, {"--seed", "5"}), Generate(second, {"--seed", "5"}));
  std::map<std::string, std::string> firstEntries = EntriesByLowerName(first);
  std::map<std::string, std::string> otherEntries = Generate(other, {"--seed", "6"});
  EXPECT_NE(otherEntries["spells.dat"], firstEntries["spells.dat"]);
  // The seed changes the bytes but neither the set of files nor their lengths.
  EXPECT_EQ(Sizes(otherEntries), Sizes(firstEntries));
}

TEST(GameDir, GeneratorWithoutNewFilesWritesDataFilesOnly) {
  TempDir dir;
  // No records still means six data files, each empty. The exact map also shows that --no-new
  // leaves out help.new.
  std::map<std::string, std::string> entries = Generate(dir, {"--records", "0", "--no-new"});
  EXPECT_EQ(Sizes(entries), (std::map<std::string, std::size_t>{{"monsters.dat", 0},
                                                                {"nonplyrs.dat", 0},
                                                                {"rooms.dat", 0},
                                                                {"spells.dat", 0},
                                                                {"treasure.dat", 0},
                                                                {"users.dat", 0}}));
}

// A bad command line is one line naming the problem and where to look, status 2, and no file.
TEST(GameDir, GeneratorRejectsBadArguments) {
  TempDir dir;
  // Each row holds the arguments that follow the directory and the problem expected in the
  // message. "second" is unexpected because MakeGameDir has already given the one directory.
  const std::vector<std::pair<std::vector<std::string>, std::string>> kRows = {
      {{"--records"}, "--records needs a value"},
      {{"--records", "-1"}, "--records takes a number from 0 to 1000000"},
      {{"--release", "4.6a"}, "--release takes 4.4a or 4.5a"},
      {{"--seed", "x"}, "--seed takes a non-negative number"},
      {{"--colour"}, "unknown option '--colour'"},
      {{"-x"}, "unknown option '-x'"},
      {{"second"}, "unexpected argument 'second'"},
  };
  for (const auto& [arguments, problem] : kRows) {
    RunResult made = MakeGameDir(dir, arguments);
    EXPECT_EQ(made.exitStatus, 2) << arguments[0];
    EXPECT_EQ(made.output, "");
    EXPECT_EQ(made.errors, "make-game-dir: " + problem + "\nTry 'make-game-dir --help'.\n");
  }
  // MakeGameDir always passes a directory, so the run without one is set up by hand.
  RunOptions none;
  none.binary = MAKE_GAME_DIR_BINARY;
  const RunResult withoutDirectory = RunProgram(dir.Path(), none);
  EXPECT_EQ(withoutDirectory.exitStatus, 2);
  EXPECT_EQ(withoutDirectory.errors, "make-game-dir: no directory given\nTry 'make-game-dir --help'.\n");
  // All the runs above share this directory, so one check at the end covers every rejected command
  // line.
  EXPECT_TRUE(dir.Names().empty());
}

// --help, wherever it stands, shows the usage on standard output and writes nothing.
TEST(GameDir, GeneratorHelpShowsTheUsage) {
  TempDir dir;
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--help"}, {"--records", "3", "-h"}}) {
    RunOptions options;
    options.binary = MAKE_GAME_DIR_BINARY;
    options.arguments = arguments;
    // The directory comes last here, after the help option, and names a folder that does not exist
    // yet. The empty listing at the end therefore also shows that the generator did not create it.
    options.arguments.push_back((dir / "game").string());
    const RunResult help = RunProgram(dir.Path(), options);
    EXPECT_EQ(help.exitStatus, 0) << help.Describe();
    EXPECT_TRUE(help.output.starts_with("Usage: make-game-dir DIR [--records N]")) << help.output;
    EXPECT_NE(help.output.find("  --no-new "), std::string::npos) << help.output;
    EXPECT_EQ(help.errors, "");
  }
  EXPECT_TRUE(dir.Names().empty());
}

}  // namespace
}  // namespace quelbra::test
