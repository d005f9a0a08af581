// A program left running while a test goes on: started through pipes in a directory, under the
// options' wrapper, and kept waiting on its open standard input until the test lets it end.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace quelbra::test {

class BackgroundRun {
 public:
  // Starts the program and reads its output until it holds `ready`, or ends without it.
  BackgroundRun(const RunOptions& options, const std::filesystem::path& directory, const std::string& ready) {
    std::vector<std::string> command = options.wrapper;
    command.push_back(options.binary);
    command.insert(command.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> arguments;
    for (std::string& word : command) arguments.push_back(word.data());
    arguments.push_back(nullptr);
    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) != 0) return;
    if (pipe2(output, O_CLOEXEC) != 0) {
      close(input[0]);
      close(input[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    if (posix_spawnp(&pid_, arguments[0], &actions, &attributes, arguments.data(), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    toProgram_ = input[1];
    fromProgram_ = output[0];
    if (pid_ > 0) ReadUntil(ready);
    ready_ = output_.find(ready) != std::string::npos;
  }
  ~BackgroundRun() { Finish(); }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  bool Ready() const { return ready_; }

  // Stops the program where it is (SIGSTOP), and returns once it has stopped; Continue lets it
  // go on.
  bool Stop() {
    if (pid_ <= 0 || kill(-pid_, SIGSTOP) != 0) return false;
    int status = 0;
    while (waitpid(pid_, &status, WUNTRACED) < 0) {
      if (errno != EINTR) return false;
    }
    return WIFSTOPPED(status);
  }
  void Continue() {
    if (pid_ > 0) kill(-pid_, SIGCONT);
  }

  // Ends the program's input and waits for it to end: its exit status, or -1.
  int Finish() {
    if (toProgram_ >= 0) close(toProgram_);
    toProgram_ = -1;
    if (fromProgram_ >= 0) {
      ReadUntil("");
      close(fromProgram_);
      fromProgram_ = -1;
    }
    if (pid_ > 0) {
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
    }
    return status_;
  }

  // All the program wrote to its standard output so far.
  const std::string& Output() const { return output_; }

 private:
  // Reads until the output holds the text (the empty text: until it ends). A program that
  // neither says it nor ends is killed after a while, so that no test hangs.
  void ReadUntil(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (text.empty() || output_.find(text) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd readable = {fromProgram_, POLLIN, 0};
      if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) == 0) {
        ADD_FAILURE() << "the program in the background neither said " << text << " nor ended";
        kill(-pid_, SIGKILL);
        return;
      }
      char buffer[512];
      const ssize_t got = read(fromProgram_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      output_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  pid_t pid_ = -1;
  int toProgram_ = -1;
  int fromProgram_ = -1;
  std::string output_;
  bool ready_ = false;
  int status_ = -1;
};

// A helper program of the Windows test build (beside its quelbra-faulty.exe), under the wrapper.
inline RunOptions WindowsHelper(const std::string& name, std::vector<std::string> arguments) {
  RunOptions options = Running(
      (std::filesystem::path(EnvironmentOr("QUELBRA_TEST_FAULTY_BINARY", "")).parent_path() / name).string());
  options.arguments = std::move(arguments);
  return options;
}

}  // namespace quelbra::test
