// The operator dialogue as the operator sees it: every line and colour on a terminal, the plain
// text through pipes, and every way through the questions.

#include <gtest/gtest.h>

#include "e2e/e2e.h"

namespace quelbra::test {
namespace {

const std::string kHelp = "help text of the new release\r\n";
// What a run whose input ended before both answers writes on standard error.
const std::string kInputEndedLine = "quelbra: the input ended before both answers; nothing was changed\n";

// help.new alone: an accepted dialogue renames it and closes normally, whatever the version.
const std::vector<Entry> kOneNewFile = {File("help.new", kHelp)};

Lines InstalledHelp(const std::string& confirmationEcho, const std::string& versionEcho) {
  return Join({Banner(),
               Confirmation(confirmationEcho),
               Menu(versionEcho),
               {Renamed("help.new", "help.dat")},
               Closing()});
}

struct DialogueCase {
  const char* name;
  std::vector<Entry> setup;
  std::string keys;
  Lines expected;
  int status = 0;
};

void PrintTo(const DialogueCase& row, std::ostream* out) { *out << row.name; }

// Keys as a terminal sends them: an extended key arrives as an escape sequence and echoes as
// code 0 (a space glyph) and its scan code. Where nothing is to be installed no key is typed:
// the terminal itself would echo keys that arrive after the program has ended.
const DialogueCase kTerminalCases[] = {
    {"NoNewFile", {}, "", Join({Banner(), NothingToInstall()})},
    {"HiddenNewFileCountsAsNone", {File(".x.new", kHelp)}, "", Join({Banner(), NothingToInstall()})},
    {"DirectoryNamedNewCountsAsNone", {Directory("d.new")}, "", Join({Banner(), NothingToInstall()})},
    {"UpperCaseYContinues", kOneNewFile, "Y3", InstalledHelp("Y", "3")},
    {"LowerCaseYContinues", kOneNewFile, "y3", InstalledHelp("y", "3")},
    {"NIsRefused", kOneNewFile, "n", Join({Banner(), Confirmation("n"), Refusal()})},
    {"UpperCaseNIsRefused", kOneNewFile, "N", Join({Banner(), Confirmation("N"), Refusal()})},
    {"ArrowUpRefusesConfirmation", kOneNewFile, "\x1b[A", Join({Banner(), Confirmation(" H"), Refusal()})},
    {"CtrlCIsAnOrdinaryRefusedKey", kOneNewFile, "\x03", Join({Banner(), Confirmation("\u2665"), Refusal()})},
    {"CtrlZIsAnOrdinaryRefusedKey", kOneNewFile, "\x1a", Join({Banner(), Confirmation("\u2192"), Refusal()})},
    {"EnterIsRefused", kOneNewFile, "\r", Join({Banner(), Confirmation("\u266A"), Refusal()})},
    {"Version1", kOneNewFile, "Y1", InstalledHelp("Y", "1")},
    {"Version2", kOneNewFile, "Y2", InstalledHelp("Y", "2")},
    {"Version3", kOneNewFile, "Y3", InstalledHelp("Y", "3")},
    {"Version4", kOneNewFile, "Y4", InstalledHelp("Y", "4")},
    {"Version5IsRefused", kOneNewFile, "Y5", Join({Banner(), Confirmation("Y"), Menu("5"), Refusal()})},
    {"Version0IsRefused", kOneNewFile, "Y0", Join({Banner(), Confirmation("Y"), Menu("0"), Refusal()})},
    {"LetterIsRefusedAsVersion", kOneNewFile, "Ya",
     Join({Banner(), Confirmation("Y"), Menu("a"), Refusal()})},
    {"YIsRefusedAsVersion", kOneNewFile, "YY", Join({Banner(), Confirmation("Y"), Menu("Y"), Refusal()})},
    {"ArrowUpRefusesVersion", kOneNewFile, "Y\x1b[A",
     Join({Banner(), Confirmation("Y"), Menu(" H"), Refusal()})},
    {"F1RefusesVersion", kOneNewFile, "Y\x1bOP", Join({Banner(), Confirmation("Y"), Menu(" ;"), Refusal()})},
    {"CtrlCRefusesVersion", kOneNewFile, "Y\x03",
     Join({Banner(), Confirmation("Y"), Menu("\u2665"), Refusal()})},
    // A byte above 0x7F (here the first byte of a UTF-8 character) is one key: its code page
    // glyph, never the raw byte, which would leave the output no valid UTF-8.
    {"ByteAbove7FEchoesAsItsGlyph", kOneNewFile, "\x82", Join({Banner(), Confirmation("\u00e9"), Refusal()})},
    {"FirstByteOfAUtf8Character", kOneNewFile, "\xc3\xa9",
     Join({Banner(), Confirmation("\u251c"), Refusal()})},
};

class DialogueOnTerminal : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(DialogueOnTerminal, ShowsEveryLineInItsColour) {
  const DialogueCase& row = GetParam();
  TempDir dir;
  dir.Create(row.setup);

  RunResult result = RunProgram(dir.Path(), OnTerminal(row.keys));

  ExpectEndedNormally(result, 0);
  EXPECT_EQ(result.screen.lines, row.expected) << result.Describe();
  ExpectTidyTerminalEnd(result);
}

INSTANTIATE_TEST_SUITE_P(Keys, DialogueOnTerminal, ::testing::ValuesIn(kTerminalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Through a pipe every byte is one key, line ends and escape bytes included, and the end of
// the input during a wait ends the run at once, ending the question's line, with status 3.
const DialogueCase kPipeCases[] = {
    {"NoNewFile", {}, "Y1", Join({Banner(), NothingToInstall()})},
    {"KeysWrittenBeforeThePromptAnswerIt", kOneNewFile, "Y1", InstalledHelp("Y", "1")},
    {"LowerCaseY", kOneNewFile, "y4", InstalledHelp("y", "4")},
    {"NIsRefused", kOneNewFile, "n", Join({Banner(), Confirmation("n"), Refusal()})},
    {"EscapeByteIsOneKey", kOneNewFile, "\x1b[A", Join({Banner(), Confirmation("\u2190"), Refusal()})},
    {"CtrlC", kOneNewFile, "\x03", Join({Banner(), Confirmation("\u2665"), Refusal()})},
    {"LineFeedIsAKey", kOneNewFile, "\nY1", Join({Banner(), Confirmation("\u25D9"), Refusal()})},
    {"CarriageReturnIsAKey", kOneNewFile, "\r", Join({Banner(), Confirmation("\u266A"), Refusal()})},
    {"LineFeedAsVersion", kOneNewFile, "Y\n1",
     Join({Banner(), Confirmation("Y"), Menu("\u25D9"), Refusal()})},
    {"Version9IsRefused", kOneNewFile, "Y9", Join({Banner(), Confirmation("Y"), Menu("9"), Refusal()})},
    {"ByteAbove7FEchoesAsItsGlyph", kOneNewFile, "\x82", Join({Banner(), Confirmation("\u00e9"), Refusal()})},
    {"C1ControlEchoesAsItsGlyph", kOneNewFile, "Y\x9b",
     Join({Banner(), Confirmation("Y"), Menu("\u00a2"), Refusal()})},
    {"EndOfInputAtConfirmation", kOneNewFile, "", Join({Banner(), ConfirmationInputEnded()}), 3},
    {"EndOfInputAtVersion", kOneNewFile, "Y", Join({Banner(), Confirmation("Y"), MenuInputEnded()}), 3},
};

class DialogueThroughPipe : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(DialogueThroughPipe, WritesPlainText) {
  const DialogueCase& row = GetParam();
  TempDir dir;
  dir.Create(row.setup);

  RunResult result = RunProgram(dir.Path(), ThroughPipe(row.keys));

  ExpectEndedNormally(result, row.status);
  EXPECT_EQ(result.errors, row.status == 3 ? kInputEndedLine : "");
  EXPECT_EQ(result.output, PlainText(row.expected)) << result.Describe();
  EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << "escape sequence in piped output";
}

INSTANTIATE_TEST_SUITE_P(Keys, DialogueThroughPipe, ::testing::ValuesIn(kPipeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dialogue, ReadsNoKeyWhenThereIsNothingToInstall) {
  TempDir dir;
  dir.Create({File("help.dat", kHelp), File(".x.new"), Directory("d.new")});

  RunResult result = RunProgram(dir.Path(), ThroughPipe("Y1"));

  ExpectEndedNormally(result, 0);
  EXPECT_EQ(result.unreadInput, "Y1");
}

// A run takes from a pipe exactly the keys that it uses: what follows is left for the next
// reader, another run or any other program.
// A single refused key, too: no key is read ahead in pairs.
TEST(Dialogue, LeavesTheBytesAfterItsKeysInThePipe) {
  const struct {
    std::string keys;
    Lines shown;
  } cases[] = {
      {"Y1XYZ", InstalledHelp("Y", "1")},
      {"NXYZ", Join({Banner(), Confirmation("N"), Refusal()})},
  };
  for (const auto& [keys, shown] : cases) {
    SCOPED_TRACE(keys);
    TempDir dir;
    dir.Create(kOneNewFile);
    RunOptions options = ThroughPipe(keys);
    options.closeInput = false;

    RunResult result = RunProgram(dir.Path(), options);

    ExpectEndedNormally(result, 0);
    EXPECT_EQ(result.output, PlainText(shown));
    EXPECT_EQ(result.unreadInput, "XYZ");
  }
}

TEST(Dialogue, TwoRunsFedFromOnePipeEachTakeTheirOwnKeys) {
  TempDir dir;
  dir.Create({Directory("a"), File("a/help.new", kHelp), Directory("b"), File("b/help.new", kHelp)});
  RunOptions options = ThroughPipe("Y4Y4");
  // A shell runs the program twice, under the wrapper that it is run under.
  std::vector<std::string> shell = {"sh", "-c", "\"$@\" -C a && \"$@\" -C b", "sh"};
  shell.insert(shell.end(), options.wrapper.begin(), options.wrapper.end());
  options.wrapper = shell;

  RunResult result = RunProgram(dir.Path(), options);

  ExpectEndedNormally(result, 0);
  EXPECT_EQ(result.output, PlainText(InstalledHelp("Y", "4")) + PlainText(InstalledHelp("Y", "4")));
  EXPECT_EQ(dir.Read("a/help.dat"), kHelp);
  EXPECT_EQ(dir.Read("b/help.dat"), kHelp);
}

// A scripted loop over directories whose input is empty: each run ends its question's line
// and says with its status that it did nothing, and no banner is glued onto a question.
TEST(Dialogue, RunsInALoopWithoutInputEachEndTheirLineWithStatus3) {
  TempDir dir;
  dir.Create({Directory("a"), File("a/help.new", kHelp), Directory("b"), File("b/help.new", kHelp)});
  RunOptions options = ThroughPipe("");
  std::vector<std::string> shell = {
      "sh", "-c", "for d in a b; do \"$@\" --yes -C $d </dev/null; echo \"status $?\"; done", "sh"};
  shell.insert(shell.end(), options.wrapper.begin(), options.wrapper.end());
  options.wrapper = shell;
  options.crLineEnds = false;

  RunResult result = RunProgram(dir.Path(), options);

  ExpectEndedNormally(result, 0);
  const auto asWritten = [](const std::string& text) {
    if (!TestingWindowsBuild()) return text;
    std::string crlf;
    for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
  };
  const std::string once = asWritten(PlainText(Join({Banner(), Confirmation("Y"), MenuInputEnded()})));
  EXPECT_EQ(result.output, once + "status 3\n" + once + "status 3\n") << result.Describe();
  EXPECT_EQ(result.errors, asWritten(kInputEndedLine + kInputEndedLine));
  EXPECT_FALSE(dir.IsFile("a/help.dat"));
  EXPECT_TRUE(dir.IsFile("b/help.new"));
}

TEST(Dialogue, KeysTypedBeforeTheProgramStartsAnswerTheQuestions) {
  TempDir dir;
  dir.Create(kOneNewFile);
  RunOptions options = OnTerminal("Y1");
  options.typeAhead = true;

  RunResult result = RunProgram(dir.Path(), options);

  ExpectEndedNormally(result, 0);
  EXPECT_EQ(result.screen.lines, InstalledHelp("Y", "1")) << result.Describe();
  ExpectTidyTerminalEnd(result);
}

}  // namespace
}  // namespace quelbra::test
