// The plan says what the run does: for each directory of the table, `--plan --from=R` is read
// as a list of steps, and `--yes --from=R` in the same directory must print the lines those
// steps announce, stop with the error foreseen (or end normally), and leave the files that the
// steps make of the directory. The plan itself reads no record and changes nothing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <tuple>

#include "e2e/upgrade_runs.h"

namespace quelbra::test {
namespace {

namespace fs = std::filesystem;

std::string Records(int count, int length, unsigned seed) {
  return PatternBytes(static_cast<std::size_t>(count) * static_cast<std::size_t>(length), seed);
}

const std::string kNew = PatternBytes(48, 60);

RunOptions WithArguments(RunOptions options, std::vector<std::string> arguments) {
  options.arguments = std::move(arguments);
  return options;
}

// An entry as the comparison of plan and run sees it: lower-cased name, kind, length.
struct Seen {
  std::string name;  // as stored
  std::string lower;
  char kind = '?';  // 'f' file, 'd' directory, 'l' link, 'p' FIFO
  std::uintmax_t length = 0;

  auto Key() const { return std::tie(lower, kind, length); }
};

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// In byte order of lower-cased names, then of stored names: the order in which the run takes them.
std::vector<Seen> Look(const fs::path& directory) {
  std::vector<Seen> seen;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const auto status = entry.symlink_status();
    const std::string name = entry.path().filename();
    const char kind = fs::is_symlink(status)     ? 'l'
                      : fs::is_directory(status) ? 'd'
                      : fs::is_fifo(status)      ? 'p'
                                                 : 'f';
    seen.push_back({name, Lower(name), kind, kind == 'f' ? fs::file_size(entry.path()) : 0});
  }
  std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) {
    return std::tie(a.lower, a.name) < std::tie(b.lower, b.name);
  });
  return seen;
}

std::vector<std::tuple<std::string, char, std::uintmax_t>> Keys(const std::vector<Seen>& seen) {
  std::vector<std::tuple<std::string, char, std::uintmax_t>> keys;
  for (const Seen& entry : seen) keys.emplace_back(entry.Key());
  std::sort(keys.begin(), keys.end());
  return keys;
}

// What a plan foresees for the run, read from its step lines.
struct Foreseen {
  std::vector<std::string> lines;  // the run's lines about files
  int status = 0;
  bool nothingToInstall = false;
  std::vector<Seen> after;  // the directory as the steps leave it
};

std::string Between(const std::string& text, const std::string& before, const std::string& after) {
  const auto start = text.find(before);
  if (start == std::string::npos) return "";
  const auto from = start + before.size();
  return text.substr(from, text.find(after, from) - from);
}

std::uintmax_t Number(std::string digits) {
  std::erase(digits, ',');
  return std::stoull(digits);
}

// The steps act on the first regular file of the name in any letter case, as the run does.
std::vector<Seen>::iterator FileNamed(std::vector<Seen>& entries, const std::string& lower) {
  return std::find_if(entries.begin(), entries.end(),
                      [&](const Seen& entry) { return entry.kind == 'f' && entry.lower == lower; });
}

Foreseen ReadPlan(const std::vector<std::string>& planLines, std::vector<Seen> directory) {
  Foreseen foreseen;
  auto line = std::find_if(planLines.begin(), planLines.end(),
                           [](const std::string& text) { return text.starts_with("What quelbra --from="); });
  if (line == planLines.end()) {
    ADD_FAILURE() << "the plan shows no steps";
    return foreseen;
  }
  for (++line; line != planLines.end() && line->starts_with("  "); ++line) {
    const std::string step = line->substr(2);
    if (step.starts_with("install ")) {
      const std::string newName = Between(step, "install ", " as ");
      const std::string target = step.substr(step.find(" as ") + 4);
      foreseen.lines.push_back("File " + newName + " renamed to " + target);
      const auto file = FileNamed(directory, newName);
      EXPECT_NE(file, directory.end()) << step;
      if (file != directory.end()) file->name = file->lower = target;
    } else if (step.starts_with("delete ")) {
      const std::string newName = step.substr(7, step.find(';') - 7);
      const auto file = FileNamed(directory, newName);
      EXPECT_NE(file, directory.end()) << step;
      if (file != directory.end()) directory.erase(file);
    } else if (step.starts_with("rename ")) {
      const auto file = FileNamed(directory, Between(step, "rename ", " to "));
      EXPECT_NE(file, directory.end()) << step;
      if (file != directory.end()) file->name = file->lower = Between(step, " to ", ";");
    } else if (step.starts_with("convert ")) {
      const std::string target = Between(step, "convert ", " from ");
      const std::string from = Between(step, " from ", " to ");
      const std::string to = Between(step, " to ", ":");
      const std::uintmax_t newLength =
          Number(Between(step, " records, ", " bytes;")
                     .substr(Between(step, " records, ", " bytes;").find(" to ") + 4));
      const std::string backup = Between(step, "becomes ", ",").empty()
                                     ? step.substr(step.find("becomes ") + 8)
                                     : Between(step, "becomes ", ",");
      std::string upgraded = target + " file upgraded from " + from + " to " + to + ".";
      upgraded[0] = static_cast<char>(upgraded[0] - 'a' + 'A');
      foreseen.lines.push_back(upgraded);
      if (step.find(", replacing") != std::string::npos) {
        const auto old = FileNamed(directory, backup);
        EXPECT_NE(old, directory.end()) << step;
        if (old != directory.end()) directory.erase(old);
      }
      const auto file = FileNamed(directory, target);
      EXPECT_NE(file, directory.end()) << step;
      if (file != directory.end()) file->name = file->lower = backup;
      directory.push_back({target, target, 'f', newLength});
    } else if (step.starts_with("stop with error ")) {
      foreseen.status = std::stoi(step.substr(16));
      break;
    } else if (step.starts_with("nothing: ")) {
      foreseen.nothingToInstall = true;
    } else {
      EXPECT_TRUE(step.starts_with("leave ") || step.find(" ends as the ") != std::string::npos)
          << "a step the test does not know: " << step;
    }
  }
  foreseen.after = std::move(directory);
  return foreseen;
}

struct PlanCase {
  const char* name;
  std::vector<Entry> setup;
  std::string release;  // as --from takes it
  int status;           // what the run must end with
  std::string planSays;
  std::vector<std::pair<std::string, std::string>> links = {};  // name, target
  std::vector<std::pair<std::string, std::uintmax_t>> sparse = {};
  // Where the Windows build differs: its file system takes a name in any letter case for the
  // same name, so an entry in another letter case takes it.
  int windowsStatus = -1;
  std::string windowsPlanSays = "";
};

void PrintTo(const PlanCase& row, std::ostream* out) { *out << row.name; }

std::string MenuKey(const std::string& release) {
  return release == "4.4a" ? "1" : release == "4.5a" ? "2" : release == "4.6a" ? "3" : "4";
}

// Every data file in a different state: v4.4a, v4.5a-and-later, empty, no .dat at all, an old
// backup in upper case, a file of no data file, a file to install.
const std::vector<Entry> kMixed = {
    File("help.new", kNew),
    File("readme.new", kNew),
    File("readme.dat", PatternBytes(70, 61)),
    File("spells.new", kNew),
    File("spells.dat", Records(3, 258, 62)),
    File("SPELLS.BKP", PatternBytes(5, 63)),
    File("monsters.new", kNew),
    File("monsters.dat", Records(3, 186, 64)),
    File("nonplyrs.new", kNew),
    File("nonplyrs.dat", Records(3, 144, 65)),
    File("treasure.new", kNew),
    File("treasure.dat"),
    File("rooms.new", kNew),
    File("rooms.dat", Records(3, 978, 66)),
    File("users.new", kNew),
    File("users.dat", Records(3, 1104, 67)),
};

const std::vector<Entry> kV45 = {
    File("spells.new", kNew), File("spells.dat", Records(3, 216, 70)),
    File("rooms.new", kNew),  File("rooms.dat", Records(3, 978, 71)),
    File("users.new", kNew),  File("users.dat", Records(3, 1106, 72)),
};

const PlanCase kCases[] = {
    {"MixedFrom44", kMixed, "4.4a", 0, "users.bkp ends as the v4.5a file"},
    {"MixedFrom45", kMixed, "4.5a", 0, "leave users.dat as it is"},
    {"MixedFrom46", kMixed, "4.6a", 0, "delete spells.new; spells.dat stays as it is"},
    {"MixedAsNewInstall", kMixed, "new", 0, "install help.new as help.dat"},
    {"V45Directory", kV45, "4.5a", 0, "Every data file fits v4.5a: use --from=4.5a."},
    {"SkippedFiles",
     {File("spells.new", kNew), File("spells.dat", PatternBytes(2581, 73)), File("rooms.new", kNew),
      File("rooms.dat", PatternBytes(977, 74)), File("users.new", kNew),
      File("users.dat", PatternBytes(1105, 75))},
     "4.4a",
     0,
     "leave spells.dat as it is: 2,581 bytes is no whole number of 258-byte records"},
    {"TwoStepUsers",
     {File("users.new", kNew), File("users.dat", Records(4, 1104, 76)),
      File("users.bkp", PatternBytes(100, 77))},
     "4.4a",
     0,
     "convert users.dat from v4.4a to v4.5a: 4 records, 4,416 to 4,424 bytes; the old file becomes "
     "users.bkp, "
     "replacing the old one"},
    {"UsersFromV45WithV44Chosen",
     {File("users.new", kNew), File("users.dat", Records(3, 1106, 78))},
     "4.4a",
     0,
     "leave users.dat as it is for v4.4a to v4.5a"},
    {"NothingToInstall",
     {File("spells.dat", Records(2, 258, 79))},
     "4.4a",
     0,
     "nothing: no new data files found"},
    {"ReadOnlyNewFile",
     {File("help.new", kNew), ReadOnlyFile("spells.new", kNew), File("spells.dat", Records(2, 258, 80))},
     "4.6a",
     75,
     "stop with error 75: spells.new is read-only"},
    {"ReadOnlyUsersFromV44",
     {File("users.new", kNew), ReadOnlyFile("users.dat", Records(2, 1104, 81))},
     "4.4a",
     75,
     "make users.dat writable"},
    {"ReadOnlyOldBackup",
     {File("spells.new", kNew), File("spells.dat", Records(2, 258, 82)), ReadOnlyFile("spells.bkp", kNew)},
     "4.4a",
     75,
     "the old backup spells.bkp is read-only"},
    {"BackupNameTakenByDirectory",
     {File("rooms.new", kNew), File("rooms.dat", Records(2, 978, 83)), Directory("rooms.bkp")},
     "4.5a",
     58,
     "rooms.dat cannot become rooms.bkp: a directory has that name"},
    {"TargetNameTakenByDirectory",
     {File("help.new", kNew), Directory("help.dat")},
     "4.4a",
     58,
     "help.new cannot be installed as help.dat: a directory has that name"},
    {"TargetNameTakenByLink",
     {File("help.new", kNew), File("spells.new", kNew)},
     "4.4a",
     58,
     "a link or special file has that name",
     {{"help.dat", "nowhere"}}},
    {"AfterAFailedRun",
     {File("help.new", kNew), File("spells.dat", PatternBytes(2 * 216 + 100, 84)),
      File("spells.bkp", Records(3, 258, 85))},
     "4.4a",
     0,
     "To put it back: mv spells.bkp spells.dat"},
    {"TooManyRecords",
     {File("spells.new", kNew), File("help.new", kNew)},
     "4.4a",
     6,
     "spells.dat holds 32,768 records of 258 bytes, more than 32,767",
     {},
     {{"spells.dat", 258u * 32768}}},
    {"OneDispatchPerDataFile",
     // 43 records of 216 bytes are 36 of 258: a second dispatch would convert the file again.
     {File("spells.new", kNew), File("spells.old.new", kNew), File("spells.dat", Records(43, 258, 86))},
     "4.4a",
     0,
     "delete spells.old.new; spells.dat was handled already"},
    {"DirectoryInAnotherLetterCase",
     {File("help.new", kNew), Directory("HELP.DAT")},
     "4.4a",
     0,
     "install help.new as help.dat",
     {},
     {},
     58,
     "help.new cannot be installed as help.dat: a directory has that name"},
    {"NewDataFileNameTaken",
     {File("spells.new", kNew), File("SPELLS.DAT", Records(2, 258, 87)), Directory("spells.dat")},
     "4.4a",
     58,
     "the new spells.dat cannot be made: a directory has that name"},
};

class PlanAndRun : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanAndRun, TheRunDoesWhatThePlanSays) {
  const PlanCase& row = GetParam();
  if (TestingWindowsBuild() && !row.links.empty()) GTEST_SKIP() << "wine shows no symbolic link as a link";
  const bool windowsDiffers = TestingWindowsBuild() && row.windowsStatus >= 0;
  const std::string planSays = windowsDiffers ? row.windowsPlanSays : row.planSays;
  TempDir dir;
  dir.Create(row.setup);
  for (const auto& [name, target] : row.links) ASSERT_EQ(symlink(target.c_str(), (dir / name).c_str()), 0);
  for (const auto& [name, length] : row.sparse) {
    { std::ofstream create(dir / name); }
    fs::resize_file(dir / name, length);
  }
  const std::vector<Seen> before = Look(dir.Path());
  const auto timesBefore = ModificationTimes(dir);

  RunResult plan =
      RunProgram(dir.Path(), WithArguments(ThroughPipe(""), {"--plan", "--from=" + row.release}));

  ExpectEndedNormally(plan, 0);
  ASSERT_NE(plan.output.find(planSays), std::string::npos) << plan.output;
  EXPECT_EQ(plan.screen.Texts().back(), "Nothing was changed: this was only a plan.");
  EXPECT_EQ(Keys(Look(dir.Path())), Keys(before));
  EXPECT_EQ(ModificationTimes(dir), timesBefore);
  const Foreseen foreseen = ReadPlan(plan.screen.Texts(), before);
  EXPECT_EQ(foreseen.status, windowsDiffers ? row.windowsStatus : row.status) << plan.output;

  RunResult run = RunProgram(dir.Path(), WithArguments(ThroughPipe(""), {"--yes", "--from=" + row.release}));

  ExpectEndedNormally(run, foreseen.status);
  Lines expected;
  if (foreseen.nothingToInstall) {
    expected = Join({Banner(), NothingToInstall()});
  } else {
    expected = AcceptedDialogue(MenuKey(row.release));
    for (const std::string& text : foreseen.lines) expected.push_back(Upgraded(text));
    expected = foreseen.status == 0 ? Join({expected, Closing()})
                                    : Join({expected, {CriticalError(foreseen.status)}});
  }
  EXPECT_EQ(run.screen.Texts(), Texts(expected)) << "plan:\n" << plan.output;
  EXPECT_EQ(Keys(Look(dir.Path())), Keys(foreseen.after)) << "plan:\n" << plan.output;
}

INSTANTIATE_TEST_SUITE_P(Directories, PlanAndRun, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The whole report for a directory left by an interrupted upgrade, as a pipe shows it.
TEST(Plan, ReportsFilesReleasesStepsAndRecovery) {
  TempDir dir;
  dir.Create({File("help.new", kNew), File("spells.new", kNew), File("spells.dat", Records(10, 258, 90)),
              File("Rooms.dat", Records(2, 978, 91)), File("users.new", kNew),
              File("users.dat", PatternBytes(1112 * 3 + 7, 92)), File("users.bkp", Records(5, 1106, 93)),
              File("treasure.dat"), Directory("monsters.dat")});

  RunResult result = RunProgram(dir.Path(), WithArguments(ThroughPipe(""), {"-n", "--from", "4.4a"}));

  ExpectEndedNormally(result, 0);
  EXPECT_EQ(
      result.output,
      "Quelbra for v4.7a:\n"
      "Data files:\n"
      "  spells.dat    2,580 bytes: 10 records of v4.4a\n"
      "  monsters.dat  absent: a directory has this name\n"
      "  nonplyrs.dat  absent\n"
      "  treasure.dat  empty: whole for every release\n"
      "  rooms.dat     1,956 bytes: 2 records of v4.4a or v4.5a (stored as Rooms.dat)\n"
      "  users.dat     3,343 bytes: no whole number of records of any release\n"
      "Backups:\n"
      "  spells.bkp    absent\n"
      "  monsters.bkp  absent\n"
      "  nonplyrs.bkp  absent\n"
      "  treasure.bkp  absent\n"
      "  rooms.bkp     absent\n"
      "  users.bkp     5,530 bytes: 5 records of v4.5a\n"
      "No release fits every data file.\n"
      "What quelbra --from=4.4a would do:\n"
      "  install help.new as help.dat\n"
      "  delete spells.new\n"
      "  convert spells.dat from v4.4a to v4.7a: 10 records, 2,580 to 2,160 bytes; the old file becomes "
      "spells.bkp\n"
      "  delete users.new\n"
      "  leave users.dat as it is for v4.4a to v4.5a: 3,343 bytes is no whole number of 1,104-byte records\n"
      "  leave users.dat as it is for v4.5a to v4.7a: 3,343 bytes is no whole number of 1,106-byte records\n"
      "users.dat is no whole number of records of any release, but users.bkp holds 5,530 bytes: 5 records of "
      "v4.5a.\n"
      "  To put it back: mv users.bkp users.dat (replacing users.dat), put the shipped users.new beside it, "
      "and run Quelbra again.\n"
      "Nothing was changed: this was only a plan.\n");
  EXPECT_EQ(result.errors, "");
}

// Without a release the plan shows the files and what they fit, and how to see the steps.
TEST(Plan, WithoutAReleaseShowsNoSteps) {
  TempDir dir;
  dir.Create({File("help.new", kNew), File("users.dat", Records(2, 1106, 95))});

  RunResult result = RunProgram(dir.Path(), WithArguments(ThroughPipe("Y1"), {"--plan"}));

  ExpectEndedNormally(result, 0);
  const std::vector<std::string> lines = result.screen.Texts();
  ASSERT_GE(lines.size(), 3u) << result.Describe();
  EXPECT_EQ(
      std::vector<std::string>(lines.end() - 3, lines.end()),
      (std::vector<std::string>{"Every data file fits v4.5a: use --from=4.5a.",
                                "With --from=R (4.4a, 4.5a, 4.6a or new) the plan shows what a run would do.",
                                "Nothing was changed: this was only a plan."}));
  EXPECT_EQ(result.unreadInput, "Y1") << "the plan read a key";
  EXPECT_TRUE(dir.IsFile("help.new"));
}

// On a terminal the report is coloured as the run is: notices in yellow, files in white, steps in
// light magenta, the closing line in grey, which stays in force.
TEST(Plan, IsColouredOnATerminal) {
  TempDir dir;
  dir.Create(
      {File("help.new", kNew), ReadOnlyFile("spells.new", kNew), File("spells.dat", Records(1, 258, 94))});
  if (TestingWindowsBuild()) GTEST_SKIP() << kNoTerminalUnderWine;
  RunOptions options = WithArguments(OnTerminal(""), {"--dry-run", "--from=4.6a"});

  RunResult result = RunProgram(dir.Path(), options);

  ExpectEndedNormally(result, 0);
  ExpectTidyTerminalEnd(result);
  const Lines& lines = result.screen.lines;
  ASSERT_GE(lines.size(), 5u) << result.Describe();
  EXPECT_EQ(lines[0], NewColour(15, "Quelbra for v4.7a:"));
  EXPECT_EQ(lines[1], NewColour(14, "Data files:"));
  EXPECT_EQ(lines[2], NewColour(15, "  spells.dat    258 bytes: 1 record of v4.4a"));
  const auto step = std::find(lines.begin(), lines.end(), NewColour(13, "  install help.new as help.dat"));
  ASSERT_NE(step, lines.end()) << result.Describe();
  EXPECT_EQ(*(step + 1),
            NewColour(15, "  stop with error 75: spells.new is read-only, so its deletion is refused"));
  EXPECT_EQ(lines.back(), NewColour(7, "Nothing was changed: this was only a plan."));
}

// Every call on the game's files that a plan makes, as the test build counts them: listing the
// directory and looking at its entries, nothing else (an open of any kind counts as a change).
TEST(Plan, MakesNoCallThatCouldChangeAFile) {
  TempDir dir;
  dir.Create(kMixed);
  dir.Create({ReadOnlyFile("locked.new", kNew), File("locked.dat"), Directory("d.new")});
  RunOptions options = WithArguments(
      Running(EnvironmentOr("QUELBRA_TEST_FAULTY_BINARY", QUELBRA_FAULTY_BINARY)), {"--plan", "--from=4.4a"});
  options.environment = FailingCall(0, 0, dir / ".report");

  RunResult result = RunProgram(dir.Path(), options);

  ExpectEndedNormally(result, 0);
  const std::string kinds = ReadReport(dir / ".report").kinds;
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.find_first_not_of("dt"), std::string::npos) << kinds;
}

bool StraceWorks() { return RunCommand({"strace", "-qq", "-o", "/dev/null", "true"}) == 0; }

// As the system sees it: no open for writing or creating, no rename, link, unlink, change of
// mode or owner, and nothing written but to standard output.
TEST(Plan, OpensNothingForWritingAndRenamesAndDeletesNothing) {
  if (!StraceWorks()) GTEST_SKIP() << "strace is not available here";
  if (TestingWindowsBuild()) GTEST_SKIP() << "strace sees wine's calls, not the program's";
  TempDir scratch;
  scratch.MakeDirectory("game");
  for (const Entry& entry : kMixed) scratch.Write("game/" + entry.name, entry.bytes);
  RunOptions options = WithArguments(ThroughPipe(""), {"--plan", "--from=4.4a"});
  options.wrapper = {"strace", "-f", "-qq", "-o", (scratch / "trace").string()};
  const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
  options.environment = {std::string("ASAN_OPTIONS=") +
                         (sanitizerOptions ? sanitizerOptions + std::string(":") : "") + "detect_leaks=0"};

  RunResult result = RunProgram(scratch / "game", options);

  ASSERT_EQ(result.exitStatus, 0) << result.Describe();
  std::ifstream trace(scratch / "trace");
  std::string line;
  int calls = 0;
  bool sawListing = false;
  while (std::getline(trace, line)) {
    ++calls;
    // "PID  name(arguments) = result"
    const std::string call = line.substr(std::min(line.size(), line.find_first_not_of(' ', line.find(' '))));
    if (call.starts_with("getdents")) sawListing = true;
    if (call.starts_with("open") || call.starts_with("creat")) {
      EXPECT_EQ(call.find("O_WRONLY"), std::string::npos) << line;
      EXPECT_EQ(call.find("O_RDWR"), std::string::npos) << line;
      EXPECT_EQ(call.find("O_CREAT"), std::string::npos) << line;
    }
    for (const char* changing :
         {"rename", "link", "unlink", "mkdir", "rmdir", "truncate", "ftruncate", "chmod", "fchmod", "chown",
          "fchown", "lchown", "utime", "utimens", "flock", "fsync", "fdatasync"}) {
      EXPECT_FALSE(call.starts_with(std::string(changing) + "(") ||
                   call.starts_with(std::string(changing) + "at("))
          << line;
    }
    if (call.starts_with("write(") || call.starts_with("pwrite")) {
      EXPECT_TRUE(call.starts_with("write(1,")) << line;
    }
  }
  EXPECT_GT(calls, 0);
  EXPECT_TRUE(sawListing) << "the trace shows no listing of the directory";
}

}  // namespace
}  // namespace quelbra::test
