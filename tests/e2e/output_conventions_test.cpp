// What reaches the terminal and the output as other programs expect it: escape sequences and
// colours as TERM and NO_COLOR ask, control characters from outside drawn harmlessly, arguments
// that are no UTF-8 shown escaped, and output that cannot be written reported after the run.

#include <gtest/gtest.h>

#include "e2e/upgrade_runs.h"
#include "support/conversion_oracle.h"

namespace quelbra::test {
namespace {

const std::string kHelp = PatternBytes(120, 51);
const std::string kShipped = PatternBytes(3 * 216, 52);
const std::string kSpells = PatternBytes(10 * 258, 53);  // ten v4.4a spell records

Lines InstalledHelp() { return Join({AcceptedDialogue("1"), {Renamed("help.new", "help.dat")}, Closing()}); }

// The lines as a terminal shows them without colours: one run of no colour each, and the cursor
// shown where sequences are written at all.
Lines Uncoloured(const Lines& lines, bool sequences) {
  Lines plain;
  for (const Line& line : lines) {
    Line bare;
    if (!line.Text().empty()) bare.runs.push_back(Run{line.Text(), kNoColour});
    bare.cursorShown = sequences && line.cursorShown;
    bare.ended = line.ended;
    plain.push_back(bare);
  }
  return plain;
}

struct TerminalTypeCase {
  const char* name;
  std::vector<std::string> environment;
  bool colours;
  bool sequences;  // any escape sequence at all
};

void PrintTo(const TerminalTypeCase& row, std::ostream* out) { *out << row.name; }

class TerminalType : public ::testing::TestWithParam<TerminalTypeCase> {};

// Keys stay raw whatever the terminal's type: Y and 1 answer without Enter.
TEST_P(TerminalType, DecidesTheSequencesButNotTheTextOrTheKeys) {
  const TerminalTypeCase& row = GetParam();
  if (TestingWindowsBuild()) GTEST_SKIP() << kNoTerminalUnderWine;
  TempDir dir;
  dir.Create({File("help.new", kHelp)});
  RunOptions options = OnTerminal("Y1");
  options.environment = row.environment;

  RunResult result = RunProgram(dir.Path(), options);

  ExpectEndedNormally(result, 0);
  if (row.colours) {
    EXPECT_EQ(result.screen.lines, InstalledHelp()) << result.Describe();
    ExpectTidyTerminalEnd(result);
  } else {
    EXPECT_EQ(result.screen.lines, Uncoloured(InstalledHelp(), row.sequences)) << result.Describe();
    EXPECT_TRUE(result.screen.oddities.empty()) << result.Describe();
    EXPECT_FALSE(result.screen.resetAtEnd) << result.Describe();
    ASSERT_TRUE(result.modeBefore && result.modeAfter);
    EXPECT_TRUE(SameTerminalMode(*result.modeBefore, *result.modeAfter)) << "terminal mode not restored";
  }
  if (!row.sequences) {
    EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << result.Describe();
  }
}

const TerminalTypeCase kTerminalTypes[] = {
    {"Xterm", {"TERM=xterm"}, true, true},
    {"Dumb", {"TERM=dumb"}, false, false},
    {"Unset", {"TERM"}, false, true},
    {"NoColor", {"NO_COLOR=1"}, false, true},
    {"NoColorOnADumbTerminal", {"NO_COLOR=1", "TERM=dumb"}, false, false},
    {"EmptyNoColorAsksForNothing", {"NO_COLOR="}, true, true},
};

INSTANTIATE_TEST_SUITE_P(Console, TerminalType, ::testing::ValuesIn(kTerminalTypes),
                         [](const auto& info) { return std::string(info.param.name); });

// A C1 control in a name, alone or in UTF-8, is drawn as its code page glyph (0x9B is the CSI of
// 8-bit terminals): on a terminal no byte of it arrives, and the file itself keeps its name.
struct ControlNameCase {
  const char* name;
  std::string stem;   // of the .new file, installed as stem.dat
  std::string shown;  // how the stem is shown
};

void PrintTo(const ControlNameCase& row, std::ostream* out) { *out << row.name; }

class ControlInName : public ::testing::TestWithParam<ControlNameCase> {};

TEST_P(ControlInName, IsDrawnAsItsGlyph) {
  const ControlNameCase& row = GetParam();
  if (TestingWindowsBuild()) GTEST_SKIP() << kNoTerminalUnderWine;
  TempDir dir;
  Put(dir.Path(), row.stem + ".new", kHelp);

  RunResult result = RunProgram(dir.Path(), OnTerminal("Y1"));

  ExpectEndedNormally(result, 0);
  const Lines expected =
      Join({AcceptedDialogue("1"), {Renamed(row.shown + ".new", row.shown + ".dat")}, Closing()});
  EXPECT_EQ(result.screen.lines, expected) << result.Describe();
  ExpectTidyTerminalEnd(result);
  EXPECT_EQ(result.output.find('\x9b'), std::string::npos) << result.Describe();
  EXPECT_EQ(dir.Read(row.stem + ".dat"), kHelp);
}

const ControlNameCase kControlNames[] = {
    {"CsiByte",
     "x\x9b"
     "31m",
     "x\u00a2"
     "31m"},
    {"CsiInUtf8",
     "x\xc2\x9b"
     "31m",
     "x\u00a2"
     "31m"},
    {"FirstC1InUtf8", "x\xc2\x80", "x\u00c7"},
    {"NoBreakSpaceStays", "x\xc2\xa0", "x\u00a0"},
};

INSTANTIATE_TEST_SUITE_P(Names, ControlInName, ::testing::ValuesIn(kControlNames),
                         [](const auto& info) { return std::string(info.param.name); });

// An argument is shown in the usage error with the bytes that are no part of a UTF-8 character
// escaped, and a character is never cut. (Wine turns the command line into UTF-16 itself.)
struct ArgumentCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string line;
};

void PrintTo(const ArgumentCase& row, std::ostream* out) { *out << row.name; }

class ArgumentBytes : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentBytes, AreShownEscapedInTheUsageError) {
  const ArgumentCase& row = GetParam();
  if (TestingWindowsBuild()) GTEST_SKIP() << "the Windows command line is UTF-16";
  TempDir dir;
  RunOptions options = ThroughPipe("Y1");
  options.arguments = row.arguments;

  RunResult result = RunProgram(dir.Path(), options);

  ExpectEndedNormally(result, 2);
  EXPECT_EQ(result.errors, row.line + "\nTry 'quelbra --help'.\n");
}

const ArgumentCase kArguments[] = {
    {"Operand", {"\xff"}, "quelbra: unexpected argument '\\xff'"},
    {"Latin1Operand", {"caf\xe9"}, "quelbra: unexpected argument 'caf\\xe9'"},
    {"CutCharacter", {"\xe2\x82"}, "quelbra: unexpected argument '\\xe2\\x82'"},
    {"C1Byte",
     {"\x9b"
      "31m"},
     "quelbra: unexpected argument '\\x9b31m'"},
    {"Utf8Operand", {"caf\xc3\xa9"}, "quelbra: unexpected argument 'caf\u00e9'"},
    {"ShortOptionIsAWholeCharacter", {"-y\xc3\xa9"}, "quelbra: unknown option '-\u00e9'"},
    {"ShortOptionOfNoCharacter", {"-y\xe9"}, "quelbra: unknown option '-\\xe9'"},
    {"Release", {"--from=4.4\xe1"}, "quelbra: option '--from' takes 4.4a, 4.5a, 4.6a or new, not '4.4\\xe1'"},
    {"Directory",
     {"-C", "game\xff"},
     "quelbra: cannot enter directory 'game\\xff': No such file or directory"},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, ArgumentBytes, ::testing::ValuesIn(kArguments),
                         [](const auto& info) { return std::string(info.param.name); });

// Output that cannot be written stops nothing: the run does all its work, then says so on
// standard error and ends with status 1; a critical error keeps its own number.
struct LostOutputCase {
  const char* name;
  std::vector<Entry> setup;
  std::vector<std::string> arguments;
  int status;
  std::string stopLine = {};  // before the write error, after a critical error
};

void PrintTo(const LostOutputCase& row, std::ostream* out) { *out << row.name; }

class LostOutput : public ::testing::TestWithParam<LostOutputCase> {};

TEST_P(LostOutput, IsReportedAfterTheWholeRun) {
  const LostOutputCase& row = GetParam();
  TempDir dir;
  dir.Create(row.setup);
  RunOptions options = ThroughPipe("Y1");
  options.arguments = row.arguments;
  std::vector<std::string> shell = {"sh", "-c", "exec \"$@\" >/dev/full", "sh"};
  shell.insert(shell.end(), options.wrapper.begin(), options.wrapper.end());
  options.wrapper = shell;

  RunResult result = RunProgram(dir.Path(), options);

  ExpectEndedNormally(result, row.status);
  ASSERT_TRUE(result.errors.starts_with(row.stopLine)) << result.Describe();
  result.errors.erase(0, row.stopLine.size());
  const std::string message = "quelbra: write error: ";
  if (TestingWindowsBuild()) {
    EXPECT_TRUE(result.errors.starts_with(message)) << result.Describe();
    EXPECT_GT(result.errors.size(), message.size() + 1) << "no reason given";
    EXPECT_EQ(result.errors.find('\n'), result.errors.size() - 1) << result.Describe();
  } else {
    EXPECT_EQ(result.errors, message + "No space left on device\n");
  }
  if (row.arguments.empty() && row.status == 1) {
    EXPECT_EQ(ReadDirectory(dir.Path()),
              (Snapshot{{"help.dat", RegularFile(kHelp)},
                        {"spells.bkp", RegularFile(kSpells)},
                        {"spells.dat", RegularFile(Convert(Conversion::Spells, kSpells))}}));
  }
}

const LostOutputCase kLostOutputs[] = {
    {"WholeUpgrade",
     {File("help.new", kHelp), File("spells.new", kShipped), File("spells.dat", kSpells)},
     {},
     1},
    {"CriticalErrorKeepsItsNumber",
     {ReadOnlyFile("spells.new", kShipped), File("spells.dat", kSpells)},
     {},
     75,
     "quelbra: cannot delete spells.new: the file is read-only\n"},
    {"Help", {}, {"--help"}, 1},
    {"Plan", {File("spells.dat", kSpells)}, {"--plan"}, 1},
};

INSTANTIATE_TEST_SUITE_P(Console, LostOutput, ::testing::ValuesIn(kLostOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

// A reader that stops reading (`quelbra --plan | head -1`) loses the rest by its own choice: the
// status is 1, as for any lost output, but nothing is said on standard error.
struct ClosedPipeCase {
  const char* name;
  std::vector<Entry> setup;
  std::vector<std::string> arguments;
  int status;
  std::string errors;  // a stop's reason stays
};

void PrintTo(const ClosedPipeCase& row, std::ostream* out) { *out << row.name; }

class ClosedPipe : public ::testing::TestWithParam<ClosedPipeCase> {};

TEST_P(ClosedPipe, EndsSilentlyWithItsStatus) {
  const ClosedPipeCase& row = GetParam();
  TempDir dir;
  dir.Create(row.setup);
  RunOptions options = ThroughPipe("Y1");
  options.arguments = row.arguments;
  // The reader has gone before the program starts; the program's status is kept in a file.
  std::vector<std::string> shell = {
      "sh", "-c",
      "(sleep 0.3; \"$@\"; echo $? >status) | true; sleep 0.1; while [ ! -s status ]; do sleep 0.1; done",
      "sh"};
  shell.insert(shell.end(), options.wrapper.begin(), options.wrapper.end());
  options.wrapper = shell;

  RunResult result = RunProgram(dir.Path(), options);

  ExpectEndedNormally(result, 0);
  EXPECT_EQ(result.errors, row.errors) << result.Describe();
  EXPECT_EQ(dir.Read("status"), std::to_string(row.status) + "\n");
}

const std::vector<Entry> kUpgrade = {File("help.new", kHelp), File("spells.new", kShipped),
                                     File("spells.dat", kSpells)};
const std::vector<Entry> kReadOnlyNew = {ReadOnlyFile("spells.new", kShipped), File("spells.dat", kSpells)};
const ClosedPipeCase kClosedPipes[] = {
    {"Plan", kUpgrade, {"--plan", "--from=4.4a"}, 1, ""},
    {"WholeUpgrade", kUpgrade, {}, 1, ""},
    {"CriticalErrorKeepsItsNumberAndItsLine",
     kReadOnlyNew,
     {},
     75,
     "quelbra: cannot delete spells.new: the file is read-only\n"},
    {"PlanOfACriticalError",
     kReadOnlyNew,
     {"--plan", "--from=4.4a"},
     75,
     "quelbra: cannot delete spells.new: the file is read-only\n"},
};

INSTANTIATE_TEST_SUITE_P(Console, ClosedPipe, ::testing::ValuesIn(kClosedPipes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelbra::test
