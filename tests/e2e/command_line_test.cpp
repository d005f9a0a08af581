// The command line as operators and scripts use it: help and version that touch nothing, usage
// errors before anything is read, -C in every form, and --yes and --from that answer the
// dialogue exactly as the keys would.

#include <gtest/gtest.h>

#include <tuple>

#include "e2e/e2e.h"

namespace quelbra::test {
namespace {

const std::string kHelp = PatternBytes(120, 41);
const std::string kSpells = PatternBytes(10 * 258, 42);  // ten v4.4a spell records
const std::string kRooms = PatternBytes(4 * 978, 43);    // four room records of v4.4a and v4.5a
const std::string kNew = PatternBytes(64, 44);

// A directory where every release chosen shows: a file to install, two data files to convert.
const std::vector<Entry> kGame = {File("help.new", kHelp), File("spells.new", kNew),
                                  File("spells.dat", kSpells), File("rooms.new", kNew),
                                  File("rooms.dat", kRooms)};

RunOptions WithArguments(RunOptions options, std::vector<std::string> arguments) {
  options.arguments = std::move(arguments);
  return options;
}

struct UsageErrorCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string line;  // the first line on standard error
  // The end of that line that is the system's own text for the error (the Windows build gives
  // the system's message in the system's words).
  std::string systemReason = "";
};

void PrintTo(const UsageErrorCase& row, std::ostream* out) { *out << row.name; }

const UsageErrorCase kUsageErrors[] = {
    {"UnknownLongOption", {"--yes", "--frm=4.4a"}, "quelbra: unknown option '--frm'"},
    {"UnknownShortOption", {"-q"}, "quelbra: unknown option '-q'"},
    {"MissingValue", {"--yes", "--from"}, "quelbra: option '--from' needs a value"},
    {"BadRelease",
     {"--from=4.3a", "--yes"},
     "quelbra: option '--from' takes 4.4a, 4.5a, 4.6a or new, not '4.3a'"},
    {"ValueForAFlag", {"--plan=yes"}, "quelbra: option '--plan' takes no value"},
    {"Operand", {"--yes", "game"}, "quelbra: unexpected argument 'game'"},
    {"MissingDirectory",
     {"-C", "missing", "--yes", "--from=4.4a"},
     "quelbra: cannot enter directory 'missing': ",
     "No such file or directory"},
    {"DirectoryIsAFile",
     {"--directory=help.new", "--plan"},
     "quelbra: cannot enter directory 'help.new': ",
     "Not a directory"},
    {"AmbiguousPrefix",
     {"--d", "game"},
     "quelbra: option '--d' is ambiguous; possibilities: '--directory' '--dry-run'"},
    {"ControlBytesAreDrawn", {"--\x1b[31m"}, "quelbra: unknown option '--\u2190[31m'"},
    // Alone --force would change nothing: a run by keys refuses no release.
    {"ForceAlone", {"--force"}, "quelbra: --force goes with --yes or --plan"},
    {"ForceWithFromAlone", {"--force", "--from=4.4a"}, "quelbra: --force goes with --yes or --plan"},
    // The JSON form is the plan's alone.
    {"JsonAlone", {"--json"}, "quelbra: --json goes with --plan"},
    {"JsonWithAScriptedRun", {"--yes", "--from=4.4a", "--json"}, "quelbra: --json goes with --plan"},
    {"JsonWithAValue", {"--plan", "--json=1"}, "quelbra: option '--json' takes no value"},
};

class UsageError : public ::testing::TestWithParam<UsageErrorCase> {};

TEST_P(UsageError, EndsWithStatus2BeforeAnythingIsReadOrChanged) {
  TempDir dir;
  dir.Create(kGame);
  const Snapshot before = dir.Take();
  const auto timesBefore = ModificationTimes(dir);

  const UsageErrorCase& row = GetParam();

  RunResult result = RunProgram(dir.Path(), WithArguments(ThroughPipe("Y1"), row.arguments));

  ExpectEndedNormally(result, 2);
  EXPECT_EQ(result.output, "");
  std::string line = row.line + row.systemReason;
  if (TestingWindowsBuild() && !row.systemReason.empty()) {
    const std::string given = result.errors.substr(0, result.errors.find('\n'));
    EXPECT_GT(given.size(), row.line.size()) << "no reason given";
    if (given.starts_with(row.line)) line = given;
  }
  EXPECT_EQ(result.errors, line + "\nTry 'quelbra --help'.\n");
  EXPECT_EQ(result.unreadInput, "Y1");
  EXPECT_EQ(dir.Take(), before);
  EXPECT_EQ(ModificationTimes(dir), timesBefore);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, UsageError, ::testing::ValuesIn(kUsageErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// Help and version read nothing and touch nothing, on a terminal as through a pipe; help is
// plain text and names every option and the exit statuses.
class InformationOnly : public ::testing::TestWithParam<std::tuple<std::vector<std::string>, Console>> {};

TEST_P(InformationOnly, ReadsAndTouchesNothing) {
  const auto& [arguments, console] = GetParam();
  if (console == Console::Terminal && TestingWindowsBuild()) GTEST_SKIP() << kNoTerminalUnderWine;
  TempDir dir;
  dir.Create(kGame);
  const Snapshot before = dir.Take();
  const auto timesBefore = ModificationTimes(dir);
  RunOptions options =
      WithArguments(console == Console::Pipe ? ThroughPipe("Y1") : OnTerminal(""), arguments);

  RunResult result = RunProgram(dir.Path(), options);

  ExpectEndedNormally(result, 0);
  EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << result.Describe();
  EXPECT_EQ(result.errors, "");
  if (console == Console::Pipe) {
    EXPECT_EQ(result.unreadInput, "Y1");
  }
  if (arguments.back() == "--version") {
    EXPECT_EQ(result.screen.Texts(),
              std::vector<std::string>{"quelbra " QUELBRA_VERSION " (data files v4.7a)"});
  } else {
    const std::vector<std::string> lines = result.screen.Texts();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Usage: quelbra [OPTION]...");
    for (const char* option : {"-C DIR",    "--directory=DIR",
                               "-y,",       "--yes",
                               "--from=R",  "4.4a, 4.5a, 4.6a or new",
                               "-n,",       "--plan",
                               "--dry-run", "-h,",
                               "--help",    "/?",
                               "--version", "Exit status",
                               " 1 ",       "write error",
                               " 2 ",       " 3 ",
                               "255",       "When something fails",
                               "--json",    "one JSON object"}) {
      EXPECT_NE(result.output.find(option), std::string::npos) << option << " missing from the help";
    }
  }
  EXPECT_EQ(dir.Take(), before);
  EXPECT_EQ(ModificationTimes(dir), timesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, InformationOnly,
    ::testing::Combine(::testing::Values(std::vector<std::string>{"--help"}, std::vector<std::string>{"-h"},
                                         std::vector<std::string>{"/?"},
                                         // Neither enters the directory, so a missing one is no error.
                                         std::vector<std::string>{"-C", "missing", "--yes", "--help"},
                                         std::vector<std::string>{"--version"},
                                         std::vector<std::string>{"-C", "missing", "--version"},
                                         // --force alone is a bad command line, but not beside these.
                                         std::vector<std::string>{"--force", "--help"},
                                         std::vector<std::string>{"--force", "--version"},
                                         // --json alone too.
                                         std::vector<std::string>{"--json", "--help"},
                                         std::vector<std::string>{"--json", "--version"}),
                       ::testing::Values(Console::Pipe, Console::Terminal)));

// -C works in the directory as if the program had been started there.
class EnterDirectory : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(EnterDirectory, UpgradesThatDirectoryOnly) {
  TempDir dir;
  dir.MakeDirectory("outer");
  dir.MakeDirectory("outer/game");
  for (const Entry& entry : kGame) dir.Write("outer/game/" + entry.name, entry.bytes);
  dir.Write("outer/help.new", kHelp);
  std::vector<std::string> arguments = GetParam();
  arguments.insert(arguments.end(), {"--yes", "--from=4.4a"});

  RunResult result = RunProgram(dir.Path(), WithArguments(ThroughPipe(""), arguments));

  ExpectEndedNormally(result, 0);
  EXPECT_EQ(result.screen.Texts().back(), "Exiting to system.") << result.Describe();
  EXPECT_TRUE(dir.IsFile("outer/game/help.dat"));
  EXPECT_TRUE(dir.IsFile("outer/game/spells.bkp"));
  EXPECT_EQ(dir.Read("outer/game/spells.dat").size(), 10u * 216);
  EXPECT_TRUE(dir.IsFile("outer/help.new")) << "the outer directory was touched";
}

INSTANTIATE_TEST_SUITE_P(CommandLine, EnterDirectory,
                         ::testing::Values(std::vector<std::string>{"-C", "outer/game"},
                                           std::vector<std::string>{"-Couter/game"},
                                           std::vector<std::string>{"--directory=outer/game"},
                                           std::vector<std::string>{"--directory", "outer/game"},
                                           std::vector<std::string>{"--dir=outer/game"},
                                           std::vector<std::string>{"-C", "outer", "-C", "game"}));

// Answers on the command line give the very lines, files and status that the same keys give.
struct AnswerCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string keys;  // still typed, for the question not answered on the command line
  std::string sameAsKeys;
};

void PrintTo(const AnswerCase& row, std::ostream* out) { *out << row.name; }

const AnswerCase kAnswers[] = {
    {"YesFrom44", {"--yes", "--from=4.4a"}, "", "Y1"},
    // The game's files are v4.4a ones: --force lets a scripted run go on from another release,
    // as the keys do.
    {"YesFrom45", {"-y", "--from", "4.5a", "--force"}, "", "Y2"},
    {"YesFrom46", {"--yes", "--from=v4.6a", "--fo"}, "", "Y3"},
    {"YesFromNew", {"--from=NEW", "--force", "--yes"}, "", "Y4"},
    {"Abbreviated", {"--y", "--fr=4.4a"}, "", "Y1"},
    {"YesAsksTheVersion", {"--yes"}, "1", "Y1"},
    {"YesThenARefusedVersion", {"--yes"}, "5", "Y5"},
    {"FromAsksTheConfirmation", {"--from=4.4a"}, "y", "y1"},
    {"FromAfterARefusedConfirmation", {"--from=4.4a"}, "n", "n"},
};

class Answers : public ::testing::TestWithParam<std::tuple<AnswerCase, Console>> {};

TEST_P(Answers, GiveTheRunThatTheKeysGive) {
  const auto& [row, console] = GetParam();
  if (console == Console::Terminal && TestingWindowsBuild()) GTEST_SKIP() << kNoTerminalUnderWine;
  TempDir answered, keyed;
  answered.Create(kGame);
  keyed.Create(kGame);
  const auto options = [onTerminal = console == Console::Terminal](std::string keys) {
    return onTerminal ? OnTerminal(std::move(keys)) : ThroughPipe(std::move(keys));
  };

  RunResult byArguments = RunProgram(answered.Path(), WithArguments(options(row.keys), row.arguments));
  RunResult byKeys = RunProgram(keyed.Path(), options(row.sameAsKeys));

  ExpectEndedNormally(byKeys, 0);
  ExpectEndedNormally(byArguments, 0);
  EXPECT_EQ(byArguments.screen.lines, byKeys.screen.lines) << byArguments.Describe();
  if (console == Console::Pipe) {
    EXPECT_EQ(byArguments.output, byKeys.output);
  } else {
    ExpectTidyTerminalEnd(byArguments);
  }
  EXPECT_EQ(EntriesByLowerName(answered), EntriesByLowerName(keyed));
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Answers,
                         ::testing::Combine(::testing::ValuesIn(kAnswers),
                                            ::testing::Values(Console::Pipe, Console::Terminal)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Console::Pipe ? "ThroughPipe" : "OnTerminal");
                         });

// A scripted run refuses a release by the words of the answer, given as an option or as a key:
// 3 and 4 convert alike, but only one of them is v4.6a.
struct RefusalCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string keys;
  std::string chosen;  // in the refusal's line
};

void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.name; }

const RefusalCase kRefusals[] = {
    {"From46", {"--yes", "--from=4.6a"}, "", "from v4.6a"},
    {"FromNew", {"--yes", "--from=new"}, "", "by a new install (--from=new)"},
    {"Key3", {"--yes"}, "3", "from v4.6a"},
    {"Key4", {"--yes"}, "4", "by a new install (--from=new)"},
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, NameTheReleaseAsTheOperatorChoseIt) {
  const RefusalCase& row = GetParam();
  TempDir dir;
  dir.Create(kGame);
  const Snapshot before = dir.Take();

  RunResult result = RunProgram(dir.Path(), WithArguments(ThroughPipe(row.keys), row.arguments));

  ExpectEndedNormally(result, 4);
  EXPECT_EQ(result.errors,
            "quelbra: rooms.dat is not converted " + row.chosen +
                ", and it is no v4.7a file: use --from=4.4a or --from=4.5a. Nothing was changed "
                "(--force goes on all the same).\n");
  EXPECT_EQ(dir.Take(), before);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelbra::test
