// Directories and process surroundings that the game's original system could never present:
// several names for one data file, special entries beside a file of the same name in another
// letter case, files over the record limit, inherited signal dispositions, a file-size limit,
// closed standard descriptors.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "e2e/upgrade_runs.h"

namespace quelbra::test {
namespace {

namespace fs = std::filesystem;

const std::string kShipped = PatternBytes(3 * 216, 31);

// A data file whose upgraded length is again a whole number of its old records (43 spell
// records of 216 bytes are 36 of 258; 138 user records of 1112 bytes are 139 of 1104; nothing
// is nothing), beside a second .new file of the same target. Wine shows both names of the
// letter-case variant, as a Windows folder that tells letter case apart does.
struct DuplicateCase {
  std::string name;
  std::string stem;
  std::string found;
  std::string secondNewName;
};

void PrintTo(const DuplicateCase& row, std::ostream* out) { *out << row.name; }

std::vector<DuplicateCase> DuplicateCases() {
  const std::pair<std::string, std::string> files[] = {
      {"FortyThreeSpells", "spells"}, {"UsersOf138Records", "users"}, {"EmptySpells", "spells"}};
  std::vector<DuplicateCase> cases;
  for (const auto& [name, stem] : files) {
    const std::string found = name == "FortyThreeSpells"    ? PatternBytes(43 * 258, 32)
                              : name == "UsersOf138Records" ? PatternBytes(138 * 1104, 33)
                                                            : "";
    std::string upper = stem;
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    cases.push_back({name + "WithASecondDot", stem, found, stem + ".old.new"});
    cases.push_back({name + "WithALetterCaseVariant", stem, found, upper + ".NEW"});
  }
  return cases;
}

class OneConversionPerDataFile : public ::testing::TestWithParam<DuplicateCase> {};

TEST_P(OneConversionPerDataFile, EvenWithTwoNewFilesForIt) {
  const DuplicateCase& row = GetParam();
  TempDir dir;
  Put(dir.Path(), row.stem + ".new", kShipped);
  Put(dir.Path(), row.secondNewName, kShipped);
  Put(dir.Path(), row.stem + ".dat", row.found);

  RunResult result = RunProgram(dir.Path(), Typing("Y1"));

  ExpectEndedNormally(result, 0);
  const DataFileUpgrade upgrade = UpgradeFromV44a(row.stem, row.found);
  Lines messages;
  for (const std::string& message : upgrade.messages) messages.push_back(Upgraded(message));
  ExpectShown(result, Join({AcceptedDialogue("1"), messages, Closing()}));
  // The backup is the file found (for users from v4.4a, its v4.5a step), never a conversion of
  // the converted file.
  const auto last = static_cast<std::size_t>(upgrade.LastStage());
  EXPECT_EQ(ReadDirectory(dir.Path()),
            (Snapshot{{row.stem + ".dat", RegularFile(upgrade.stages[last])},
                      {row.stem + ".bkp", RegularFile(upgrade.stages[last - 1])}}));
}

INSTANTIATE_TEST_SUITE_P(Names, OneConversionPerDataFile, ::testing::ValuesIn(DuplicateCases()),
                         [](const auto& info) { return info.param.name; });

// A link, a directory or a FIFO beside a regular file of the same name in another letter case.
// The special entry is left as it is, and the regular file is handled as it would be alone.
struct SpecialKind {
  const char* name;
  char kind;  // as EntryState has it
  std::function<void(const fs::path& path, const fs::path& outside)> make;
};

const SpecialKind kSpecialKinds[] = {
    {"Link", 'l', [](const fs::path& path, const fs::path& outside) { fs::create_symlink(outside, path); }},
    {"Directory", 'd', [](const fs::path& path, const fs::path&) { fs::create_directory(path); }},
    {"Fifo", 'p', [](const fs::path& path, const fs::path&) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
};

const std::string kSpells = PatternBytes(10 * 258, 34);
const std::string kHelp = PatternBytes(100, 35);
const std::string kOldBackup = PatternBytes(2 * 258, 36);
const Line kSpellsUpgraded = Upgraded("Spells.dat file upgraded from v4.4a to v4.7a.");

struct VariantCase {
  std::string name;
  std::string specialName;
  std::vector<std::pair<std::string, std::string>> files;  // the regular files, by stored name
  Lines fileLines;
  Snapshot regularAfter;
};

void PrintTo(const VariantCase& row, std::ostream* out) { *out << row.name; }

const VariantCase kVariantCases[] = {
    {"NewFile",
     "HELP.NEW",
     {{"Help.new", kHelp}},
     {Renamed("help.new", "help.dat")},
     {{"help.dat", RegularFile(kHelp)}}},
    {"DataFile",
     "SPELLS.DAT",
     {{"Spells.dat", kSpells}, {"spells.new", kShipped}},
     {kSpellsUpgraded},
     // The converted file keeps the name under which the data file is stored.
     {{"Spells.dat", RegularFile(Convert(Conversion::Spells, kSpells))},
      {"spells.bkp", RegularFile(kSpells)}}},
    {"Backup",
     "SPELLS.BKP",
     {{"spells.bkp", kOldBackup}, {"spells.dat", kSpells}, {"spells.new", kShipped}},
     {kSpellsUpgraded},
     {{"spells.dat", RegularFile(Convert(Conversion::Spells, kSpells))},
      {"spells.bkp", RegularFile(kSpells)}}},
};

class SpecialEntryBesideAFile : public ::testing::TestWithParam<std::tuple<VariantCase, SpecialKind>> {};

TEST_P(SpecialEntryBesideAFile, IsNeverRenamedDeletedOrOpened) {
  const auto& [row, special] = GetParam();
  TempDir dir;
  TempDir elsewhere;
  const std::string outside = PatternBytes(50, 37);
  Put(elsewhere.Path(), "outside", outside);
  special.make(dir / row.specialName, elsewhere / "outside");
  for (const auto& [name, bytes] : row.files) Put(dir.Path(), name, bytes);

  RunResult result = RunProgram(dir.Path(), OnTerminal("Y1"));

  ExpectEndedNormally(result, 0);
  ExpectLines(result.screen, AcceptedDialogue("1"), row.fileLines, Closing());
  ExpectTidyTerminalEnd(result);
  Snapshot after = ReadDirectory(dir.Path());
  ASSERT_EQ(after.count(row.specialName), 1u) << "the special entry is gone";
  EXPECT_EQ(after.at(row.specialName).kind, special.kind);
  after.erase(row.specialName);
  EXPECT_EQ(after, row.regularAfter);
  EXPECT_EQ(ReadDirectory(elsewhere.Path()), (Snapshot{{"outside", RegularFile(outside)}}));
}

INSTANTIATE_TEST_SUITE_P(Entries, SpecialEntryBesideAFile,
                         ::testing::Combine(::testing::ValuesIn(kVariantCases),
                                            ::testing::ValuesIn(kSpecialKinds)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "Beside" + std::get<1>(info.param).name;
                         });

// A file-size limit fails the write instead of killing the run: the error trap reports a full
// disk and gives the terminal back, and the data file is whole under its own name.
TEST(Surroundings, AFileSizeLimitIsADiskFull) {
  const std::string spells = PatternBytes(1000 * 258, 38);
  TempDir dir;
  Put(dir.Path(), "spells.new", kShipped);
  Put(dir.Path(), "spells.dat", spells);
  RunOptions options = OnTerminal("Y1");
  // 64 blocks are 32 or 64 KiB, whichever block the shell counts in: less than the new file.
  options.wrapper = {"sh", "-c", "ulimit -f 64 && exec \"$0\""};

  RunResult result = RunProgram(dir.Path(), options);

  ExpectEndedNormally(result, 61);
  ExpectLines(result.screen, AcceptedDialogue("1"), {},
              {CriticalError(61), StopReason("cannot write spells.tmp: File too large; raise the file-size "
                                             "limit (ulimit -f), then run Quelbra again, which "
                                             "finishes the upgrade of spells.dat begun in spells.tmp")});
  ExpectTidyTerminalEnd(result);
  EXPECT_EQ(dir.Read("spells.dat"), spells);
  EXPECT_LT(dir.Read("spells.tmp").size(), Convert(Conversion::Spells, spells).size());
}

// With no file handle left to search the directory with, the run ends with too many files (67),
// not with a disk error, having touched nothing.
TEST(Surroundings, NoFileHandleLeftIsTooManyFiles) {
  TempDir dir;
  Put(dir.Path(), "spells.new", kShipped);
  Put(dir.Path(), "spells.dat", kSpells);
  const Snapshot before = ReadDirectory(dir.Path());
  RunOptions options = ThroughPipe("Y1");
  // Standard input, output and error and the directory's lock take the four handles; whatever
  // else the test runner left open is closed first.
  options.wrapper = {"bash", "-c",
                     "for fd in $(ls /proc/$$/fd); do [ \"$fd\" -le 2 ] || eval \"exec $fd<&-\"; done; "
                     "ulimit -n 4 && exec \"$0\""};
  // A sanitizer build's leak checker needs handles of its own at the end.
  options.environment = WithoutLeakChecker();

  RunResult result = RunProgram(dir.Path(), options);

  ExpectEndedNormally(result, 67);
  EXPECT_EQ(result.screen.Texts(), (std::vector<std::string>{"Quelbra for v4.7a:", "Critical error  67 !"}));
  EXPECT_EQ(ReadDirectory(dir.Path()), before);
}

// Signals that the caller ignored (nohup, a background job of sh, a script's trap) stay ignored:
// they are sent while the program waits at its first question, and it is still waiting, not
// stopped.
TEST(Surroundings, InheritedIgnoredSignalsStayIgnored) {
  TempDir dir;
  Put(dir.Path(), "help.new", kHelp);
  RunOptions options = OnTerminal("");
  const std::string signals = "HUP INT USR1 USR2 ALRM VTALRM PROF TSTP";
  options.wrapper = {
      "sh", "-c",
      "trap '' " + signals +
          "; \"$0\" </dev/tty & pid=$!; "
          // Wait until the program has set up its own signal handling (it catches TERM and QUIT).
          "n=0; until grep -Eq '^SigCgt:.*[1-9a-f]' /proc/$pid/status 2>/dev/null || [ $n -ge 500 ]; do "
          "n=$((n+1)); sleep 0.01; done; "
          "for s in " +
          signals +
          "; do kill -$s $pid; done; sleep 0.2; "
          "if kill -0 $pid 2>/dev/null && ! grep -q '^State:.*stopped' /proc/$pid/status; then "
          "echo STILL-WAITING; fi; kill -TERM $pid; kill -CONT $pid; wait $pid; exit 0"};

  RunResult result = RunProgram(dir.Path(), options);

  EXPECT_NE(result.output.find("STILL-WAITING"), std::string::npos) << result.Describe();
  // The one stop told is that of the SIGTERM that ends it.
  const std::size_t told = result.output.find("quelbra: stopped by ");
  EXPECT_EQ(result.output.substr(told == std::string::npos ? 0 : told, 28), "quelbra: stopped by SIGTERM;")
      << result.Describe();
  EXPECT_EQ(result.output.find("stopped by", told + 20), std::string::npos) << result.Describe();
  EXPECT_EQ(dir.Read("help.new"), kHelp);
  ASSERT_TRUE(result.modeBefore && result.modeAfter);
  EXPECT_TRUE(SameTerminalMode(*result.modeBefore, *result.modeAfter)) << "terminal mode not restored";
}

bool StraceWorks() { return RunCommand({"strace", "-qq", "-o", "/dev/null", "true"}) == 0; }

// With standard output and error closed by the caller, no record file may take their
// descriptors, where console lines would then be written into it.
TEST(Surroundings, RecordFilesNeverTakeTheStandardDescriptors) {
  if (!StraceWorks()) GTEST_SKIP() << "strace is not available here";
  TempDir dir;
  TempDir traces;
  Put(dir.Path(), "spells.new", kShipped);
  Put(dir.Path(), "spells.dat", kSpells);
  const fs::path trace = traces / "trace";
  RunOptions options = ThroughPipe("Y1");
  options.wrapper = {"strace", "-qq",          "-f", "-e", "trace=open,openat",
                     "-o",     trace.string(), "sh", "-c", "exec \"$0\" >&- 2>&-"};
  options.environment = WithoutLeakChecker();

  RunResult result = RunProgram(dir.Path(), options);

  ExpectEndedNormally(result, 0);
  EXPECT_EQ(dir.Read("spells.bkp"), kSpells);
  EXPECT_EQ(dir.Read("spells.dat"), Convert(Conversion::Spells, kSpells));
  std::ifstream lines(trace);
  std::string line;
  int opens = 0;
  while (std::getline(lines, line)) {
    if (line.find("open") == std::string::npos || (line.find("\"spells.dat\"") == std::string::npos &&
                                                   line.find("\"spells.tmp\"") == std::string::npos)) {
      continue;
    }
    const auto result = line.rfind("= ");
    ASSERT_NE(result, std::string::npos) << line;
    ++opens;
    EXPECT_GT(std::stoi(line.substr(result + 2)), 2) << line;
  }
  EXPECT_GE(opens, 3);
}

// With every standard descriptor closed the run meets the end of its input at the first
// question and ends there with the status of a run that did nothing, having touched nothing.
TEST(Surroundings, AllStandardDescriptorsClosedEndsAtTheFirstQuestion) {
  TempDir dir;
  Put(dir.Path(), "spells.new", kShipped);
  Put(dir.Path(), "spells.dat", kSpells);
  RunOptions options = ThroughPipe("");
  options.wrapper = {"sh", "-c", "exec \"$0\" <&- >&- 2>&-"};

  RunResult result = RunProgram(dir.Path(), options);

  ExpectEndedNormally(result, 3);
  EXPECT_EQ(ReadDirectory(dir.Path()),
            (Snapshot{{"spells.new", RegularFile(kShipped)}, {"spells.dat", RegularFile(kSpells)}}));
}

}  // namespace
}  // namespace quelbra::test
