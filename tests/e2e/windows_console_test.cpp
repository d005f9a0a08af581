// The Windows build on wine's console, which wine draws on a pseudo-terminal: the attribute of
// every line reaches the console, and the console's modes are given back. Keys typed into wine's
// terminal do not reliably reach a program (printable ones are now and then lost), so the key
// decoding is tested on its own. Skipped unless the Windows build is under test.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e.h"
#include "platform/console.h"

namespace quelbra::test {
namespace {

// The output of wine's console without its cursor switching, as lines each led by the colour
// sequence in force (wine writes ESC [ 97 m for attribute 15, ESC [ 93 m for 14, ESC [ m for 7).
std::vector<std::pair<std::string, std::string>> ColouredLines(std::string output) {
  for (const std::string cursor : {"\x1b[?25h", "\x1b[?25l"}) {
    for (auto at = output.find(cursor); at != std::string::npos; at = output.find(cursor, at))
      output.erase(at, cursor.size());
  }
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
    case 7:
      return "\x1b[m";
    default:
      return "?";
  }
}

TEST(WindowsConsole, ShowsEveryLineInItsColour) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "QUELBRA_TEST_BINARY names no Windows build";
  TempDir dir;
  RunOptions options = OnTerminal("");
  // Wine's console ends lines its own way on the terminal.
  options.crLineEnds = false;

  const RunResult result = RunProgram(dir.Path(), options);

  EXPECT_EQ(result.exitStatus, 0) << result.Describe();
  std::vector<std::pair<std::string, std::string>> expected;
  for (const Line& line : Join({Banner(), NothingToInstall()})) {
    expected.emplace_back(WineColour(line.runs.front().colour), ConsoleGlyphs(line.Text()));
  }
  EXPECT_EQ(ColouredLines(result.output), expected) << result.Describe();
  ASSERT_TRUE(result.modeBefore && result.modeAfter);
  EXPECT_TRUE(SameTerminalMode(*result.modeBefore, *result.modeAfter)) << "terminal mode not restored";
}

// NO_COLOR set to a value: the program sets no attribute, so every line keeps the console's own
// colour, while TERM, which a Windows console does not have, changes nothing.
TEST(WindowsConsole, NoColorKeepsTheConsolesOwnColourAndTermChangesNothing) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "QUELBRA_TEST_BINARY names no Windows build";
  for (const auto& [setting, coloured] :
       {std::pair<std::string, bool>{"NO_COLOR=1", false}, {"TERM=dumb", true}}) {
    SCOPED_TRACE(setting);
    TempDir dir;
    RunOptions options = OnTerminal("");
    options.crLineEnds = false;
    options.environment = {setting};

    const RunResult result = RunProgram(dir.Path(), options);

    EXPECT_EQ(result.exitStatus, 0) << result.Describe();
    const auto lines = ColouredLines(result.output);
    std::vector<std::string> texts;
    std::vector<std::string> colours;
    for (const auto& [colour, text] : lines) {
      texts.push_back(text);
      colours.push_back(colour);
    }
    std::vector<std::string> expectedTexts, expectedColours;
    for (const Line& line : Join({Banner(), NothingToInstall()})) {
      expectedTexts.push_back(ConsoleGlyphs(line.Text()));
      expectedColours.push_back(coloured ? WineColour(line.runs.front().colour) : colours.front());
    }
    EXPECT_EQ(texts, expectedTexts) << result.Describe();
    EXPECT_EQ(colours, expectedColours) << result.Describe();
  }
}

}  // namespace
}  // namespace quelbra::test
