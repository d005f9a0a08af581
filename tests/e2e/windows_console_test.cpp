// The Windows build on wine's console, which wine draws on a pseudo-terminal: the attribute of
// every line reaches the console, and console keys (an arrow, a function key) arrive with their
// DOS key text. Wine turns the terminal's Ctrl+C into a console control event whatever the
// input mode, so Ctrl+C as a key is left to the key decoding's own test. Skipped unless the
// Windows build is under test.
#include <gtest/gtest.h>

#include <regex>

#include "e2e/e2e.h"
#include "platform/console.h"

namespace quelbra::test {
namespace {

// The output of wine's console without its cursor switching, as lines each led by the colour
// sequence in force (wine writes ESC [ 97 m for attribute 15, ESC [ 93 m for 14, ESC [ m for 7).
std::vector<std::pair<std::string, std::string>> ColouredLines(std::string output) {
  output = std::regex_replace(output, std::regex("\x1b\\[\\?25[hl]"), "");
  std::vector<std::pair<std::string, std::string>> lines;
  std::string colour, text;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\x1b') {
      const auto end = output.find('m', i);
      if (end == std::string::npos) break;
      colour = output.substr(i, end + 1 - i);
      i = end;
    } else if (output[i] == '\n') {
      lines.emplace_back(colour, text);
      text.clear();
    } else if (output[i] != '\r') {
      text += output[i];
    }
  }
  if (!text.empty()) lines.emplace_back(colour, text);
  return lines;
}

// How wine's console draws the palette numbers that the program uses.
std::string WineColour(int palette) {
  switch (palette) {
    case 15:
      return "\x1b[97m";
    case 14:
      return "\x1b[93m";
    case 13:
      return "\x1b[95m";
    case 7:
      return "\x1b[m";
    default:
      return "?";
  }
}

struct ConsoleCase {
  const char* name;
  std::string keys;
  Lines expected;
};

void PrintTo(const ConsoleCase& row, std::ostream* out) { *out << row.name; }

const ConsoleCase kConsoleCases[] = {
    {"NIsRefused", "n", Join({Banner(), Confirmation("n"), Refusal()})},
    {"ArrowUpGivesItsDosKeyText", "\x1b[A", Join({Banner(), Confirmation(std::string("\0H", 2)), Refusal()})},
    {"F1GivesItsDosKeyText", "\x1bOP", Join({Banner(), Confirmation(std::string("\0;", 2)), Refusal()})},
    {"AcceptedRun", "Y1", Join({AcceptedDialogue("1"), {Renamed("help.new", "help.dat")}, Closing()})},
};

class WindowsConsole : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(WindowsConsole, ShowsEveryLineInItsColourAndTakesRawKeys) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "QUELBRA_TEST_BINARY names no Windows build";
  TempDir dir;
  dir.Create({File("help.new", "x")});
  RunOptions options = OnTerminal(GetParam().keys);
  // Wine's console ends lines its own way on the terminal.
  options.crLineEnds = false;

  const RunResult result = RunProgram(dir.Path(), options);

  EXPECT_EQ(result.exitStatus, 0) << result.Describe();
  std::vector<std::pair<std::string, std::string>> expected;
  for (const Line& line : GetParam().expected) {
    expected.emplace_back(WineColour(line.runs.front().colour), ConsoleGlyphs(line.Text()));
  }
  EXPECT_EQ(ColouredLines(result.output), expected) << result.Describe();
  ASSERT_TRUE(result.modeBefore && result.modeAfter);
  EXPECT_TRUE(SameTerminalMode(*result.modeBefore, *result.modeAfter)) << "terminal mode not restored";
}

INSTANTIATE_TEST_SUITE_P(Keys, WindowsConsole, ::testing::ValuesIn(kConsoleCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelbra::test
