// Shared pieces of the end-to-end tests: how to run the built program and the checks that hold
// for every run.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/dialogue_lines.h"
#include "support/run.h"
#include "support/temp_dir.h"

namespace quelbra::test {

// The program under test: the built binary, or the one that QUELBRA_TEST_BINARY names, run
// under the command in QUELBRA_TEST_WRAPPER (words separated by spaces), such as the Windows
// build under wine.
inline std::string EnvironmentOr(const char* name, const char* otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : otherwise;
}

inline std::vector<std::string> TestWrapper() {
  std::vector<std::string> words;
  std::istringstream wrapper(EnvironmentOr("QUELBRA_TEST_WRAPPER", ""));
  for (std::string word; wrapper >> word;) words.push_back(word);
  return words;
}

// Options that run `binary` as the tests run the program: under the wrapper, and with the
// Windows build's line ends.
inline RunOptions Running(std::string binary) {
  RunOptions options;
  options.crLineEnds = binary.ends_with(".exe");
  options.binary = std::move(binary);
  options.wrapper = TestWrapper();
  return options;
}

inline bool TestingWindowsBuild() { return EnvironmentOr("QUELBRA_TEST_BINARY", "").ends_with(".exe"); }

// Why a terminal run is left out when the Windows build is under test: wine's console on a
// pseudo-terminal now and then loses typed keys and adds sequences of its own.
inline const char* const kNoTerminalUnderWine = "wine's console on a pseudo-terminal is no faithful terminal";

inline RunOptions OnTerminal(std::string keys) {
  RunOptions options = Running(EnvironmentOr("QUELBRA_TEST_BINARY", QUELBRA_BINARY));
  options.console = Console::Terminal;
  options.keys = std::move(keys);
  return options;
}

inline RunOptions ThroughPipe(std::string keys) {
  RunOptions options = OnTerminal(std::move(keys));
  options.console = Console::Pipe;
  return options;
}

// Every run under a terminal ends with nothing but known sequences, colour 7 in force and the
// terminal's mode as it was before.
inline void ExpectTidyTerminalEnd(const RunResult& result) {
  EXPECT_TRUE(result.screen.oddities.empty()) << result.Describe();
  EXPECT_EQ(result.screen.finalColour, 7) << result.Describe();
  ASSERT_TRUE(result.modeBefore && result.modeAfter);
  EXPECT_TRUE(SameTerminalMode(*result.modeBefore, *result.modeAfter)) << "terminal mode not restored";
}

// The keys typed on a terminal, or through pipes when the Windows build is under test.
inline RunOptions Typing(std::string keys) {
  return TestingWindowsBuild() ? ThroughPipe(std::move(keys)) : OnTerminal(std::move(keys));
}

// A run of Typing showed these lines: in their colours on a terminal, which it left tidy, or as
// plain text through pipes.
inline void ExpectShown(const RunResult& result, const Lines& lines) {
  if (TestingWindowsBuild()) {
    EXPECT_EQ(result.output, PlainText(lines)) << result.Describe();
  } else {
    EXPECT_EQ(result.screen.lines, lines) << result.Describe();
    ExpectTidyTerminalEnd(result);
  }
}

inline void ExpectEndedNormally(const RunResult& result, int status) {
  EXPECT_FALSE(result.timedOut) << result.Describe();
  EXPECT_EQ(result.signal, 0) << result.Describe();
  EXPECT_EQ(result.exitStatus, status) << result.Describe();
  EXPECT_FALSE(result.bareLineEnds) << "a line end without CR: " << result.Describe();
}

// The screen holds `before`, then the lines of `anyOrder` in some order (the directory search
// decides the order of the files), then `after`.
inline void ExpectLines(const Screen& screen, const Lines& before, Lines anyOrder, const Lines& after) {
  const Lines& lines = screen.lines;
  ASSERT_EQ(lines.size(), before.size() + anyOrder.size() + after.size()) << ::testing::PrintToString(lines);
  auto middleStart = lines.begin() + static_cast<long>(before.size());
  auto middleEnd = middleStart + static_cast<long>(anyOrder.size());
  EXPECT_EQ(Lines(lines.begin(), middleStart), before);
  Lines middle(middleStart, middleEnd);
  auto byText = [](const Line& a, const Line& b) { return a.Text() < b.Text(); };
  std::sort(middle.begin(), middle.end(), byText);
  std::sort(anyOrder.begin(), anyOrder.end(), byText);
  EXPECT_EQ(middle, anyOrder);
  EXPECT_EQ(Lines(middleEnd, lines.end()), after);
}

inline const std::string kIsDirectory = "<directory>";

// The directory's entries by lower-cased name: a file's bytes, or kIsDirectory. Where the
// program may keep a stored name's letter case, the tests compare these names.
inline std::map<std::string, std::string> EntriesByLowerName(const TempDir& dir) {
  std::map<std::string, std::string> entries;
  std::vector<std::string> names = dir.Names();
  for (const std::string& name : names) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    EXPECT_EQ(entries.count(lower), 0u) << "two entries named " << lower << " in any letter case";
    entries[lower] = dir.IsDirectory(name) ? kIsDirectory : dir.Read(name);
  }
  return entries;
}

// The modification times of the directory (as ".") and of every entry in it, in nanoseconds: a
// run that changes nothing leaves them all as they were.
inline std::map<std::string, long long> ModificationTimes(const TempDir& dir) {
  std::map<std::string, long long> times;
  std::vector<std::string> names = dir.Names();
  names.push_back(".");
  for (const std::string& name : names) {
    struct stat status {};
    EXPECT_EQ(lstat((dir / name).c_str(), &status), 0) << name;
    times[name] = status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec;
  }
  return times;
}

}  // namespace quelbra::test
