// Pieces shared by the tests that upgrade a whole generated game directory and then judge what
// a failure, a kill or a hostile entry left behind.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e.h"
#include "support/nothing_lost.h"

extern char** environ;

namespace quelbra::test {

// Runs a helper command to its end; gives its exit status, or -1.
inline int RunCommand(const std::vector<std::string>& command) {
  std::vector<char*> arguments;
  for (const std::string& argument : command) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, arguments[0], nullptr, nullptr, arguments.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A regular file as a test expects it afterwards.
inline EntryState RegularFile(std::string bytes, mode_t mode = 0644) { return {'f', mode, std::move(bytes)}; }

// Creates a file of mode 0644 whatever the umask, failing the test when it cannot.
inline void Put(const std::filesystem::path& directory, const std::string& name, const std::string& bytes) {
  const int descriptor = open((directory / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(descriptor, 0) << name;
  ASSERT_EQ(write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(fchmod(descriptor, 0644), 0);
  close(descriptor);
}

// What the fault-test build reports at the end of a run.
struct CallReport {
  long calls = -1;
  std::string kinds;  // one letter per call: o open, r read, w write, s sync, c close, t stat,
                      // m chmod, u chown, n rename, x remove, d read directory, k lock,
                      // h write-back hint, p look whether another program holds a file
  char failed = '?';
  std::string open;    // files left open at the end, but for the directory lock
  std::string locked;  // those that hold the directory lock
};

inline CallReport ReadReport(const std::filesystem::path& path) {
  CallReport report;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "calls") words >> report.calls;
    if (key == "kinds") words >> report.kinds;
    if (key == "failed") words >> report.failed;
    if (key == "open") std::getline(words, report.open);
    if (key == "locked") std::getline(words, report.locked);
  }
  return report;
}

// The call at `index` of a report's kinds among its neighbours, for failure messages:
// "'c' in ...otttc[n]oscott...".
inline std::string CallInContext(const CallReport& report, std::size_t index) {
  const std::size_t before = std::min<std::size_t>(index, 12);
  return std::string("'") + report.kinds[index] + "' in ..." + report.kinds.substr(index - before, before) +
         "[" + report.kinds[index] + "]" + report.kinds.substr(index + 1, 12) + "...";
}

// The environment that has the fault-test build fail its call number `failAt` (0: none) with
// the platform's `error`, and report to `report`.
inline std::vector<std::string> FailingCall(long failAt, int error, const std::filesystem::path& report) {
  return {"QUELBRA_FAIL_AT=" + std::to_string(failAt), "QUELBRA_FAIL_ERRNO=" + std::to_string(error),
          "QUELBRA_CALL_REPORT=" + report.string()};
}

// The environment for a run under a tracer: the leak checker of a sanitizer build cannot work
// under one.
inline std::vector<std::string> WithoutLeakChecker() {
  const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
  return {std::string("ASAN_OPTIONS=") + (sanitizerOptions ? sanitizerOptions + std::string(":") : "") +
          "detect_leaks=0"};
}

// A game directory of the six v4.4a data files with `records` records each, but for those that
// `counts` gives another number (by stem: {{"users", 552}}), their .new files and help.new
// without counterpart.
inline GameDirectory GenerateGameDirectory(const std::filesystem::path& directory, int records,
                                           const std::map<std::string, int>& counts) {
  const auto generate = [](const std::filesystem::path& where, int count) {
    const int status =
        RunCommand({MAKE_GAME_DIR_BINARY, where.string(), "--records", std::to_string(count), "--seed", "7"});
    if (status != 0) throw std::runtime_error("make-game-dir failed with status " + std::to_string(status));
  };
  generate(directory, records);
  for (const auto& [stem, count] : counts) {
    const auto only = directory / (stem + "-only");
    generate(only, count);
    std::filesystem::rename(only / (stem + ".dat"), directory / (stem + ".dat"));
    std::filesystem::remove_all(only);
  }
  return GameDirectory::Load(directory);
}

// The same with users.dat of `userRecords` records, where given.
inline GameDirectory GenerateGameDirectory(const std::filesystem::path& directory, int records,
                                           int userRecords = -1) {
  std::map<std::string, int> counts;
  if (userRecords >= 0) counts["users"] = userRecords;
  return GenerateGameDirectory(directory, records, counts);
}

// The lines of a run that ended in the error trap: the accepted dialogue (or the banner alone,
// when the very first search failed), then lines about files, then the error line and the
// reason of the stop, which reaches the terminal from standard error.
inline void ExpectEndedInTrap(const RunResult& result, int errorNumber) {
  ExpectEndedNormally(result, errorNumber);
  Lines lines = result.screen.lines;
  ASSERT_GE(lines.size(), 2u) << result.Describe();
  const std::string reason = lines.back().Text();
  EXPECT_TRUE(reason.starts_with("quelbra: ") && reason.size() > 9)
      << "no reason given: " << result.Describe();
  EXPECT_EQ(lines.back(), StopReason(reason.substr(std::min<std::size_t>(reason.size(), 9))))
      << result.Describe();
  lines.pop_back();
  EXPECT_EQ(lines.back(), CriticalError(errorNumber)) << result.Describe();
  const Lines dialogue = AcceptedDialogue("1");
  if (lines.size() == Banner().size() + 1) {
    EXPECT_EQ(Lines(lines.begin(), lines.end() - 1), Banner()) << result.Describe();
    return;
  }
  ASSERT_GT(lines.size(), dialogue.size()) << result.Describe();
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<long>(dialogue.size())), dialogue)
      << result.Describe();
  for (auto line = lines.begin() + static_cast<long>(dialogue.size()); line != lines.end() - 1; ++line) {
    EXPECT_EQ(*line, Upgraded(line->Text())) << "not a line about a file: " << result.Describe();
  }
}

inline void ExpectNothingLost(const GameDirectory& before, const std::filesystem::path& directory,
                              const std::vector<std::string>& lines,
                              NothingLostVerdict* verdictOut = nullptr) {
  NothingLostVerdict verdict = CheckNothingLost(before, ReadDirectory(directory), lines);
  EXPECT_TRUE(verdict.problems.empty()) << ::testing::PrintToString(verdict.problems);
  if (verdictOut != nullptr) *verdictOut = std::move(verdict);
}

}  // namespace quelbra::test
