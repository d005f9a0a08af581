// Job control as a shell does it: a run stopped from outside (kill -TSTP) gives the terminal
// back in its previous mode and colours before it stops, and takes it again when it is
// continued, so that the keys still answer without Enter.
//
// The run is a job of its own process group, in the foreground of a pseudo-terminal, below a
// parent in the same session that plays the shell: the system discards a stop sent to an
// orphaned process group.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>

#include "e2e/upgrade_runs.h"

extern char** environ;

namespace quelbra::test {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kHelp = PatternBytes(120, 61);

// The shell's side: starts the program as a foreground job, tells the test its process id, each
// stop ('S') and its end ('X' and the wait status), and on the test's word continues a stopped
// job in the foreground ('F', as `fg` does) or in the background ('B', as `bg` does, then waits
// for the next word).
class ForegroundJob {
 public:
  explicit ForegroundJob(const std::filesystem::path& directory) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    master_ = master;
    termios mode{};
    tcgetattr(master_, &mode);
    before_ = mode;
    int events[2], commands[2];
    if (pipe2(events, O_CLOEXEC) != 0 || pipe2(commands, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Everything the children need is made before fork, so that they only make system calls.
    std::string binary = EnvironmentOr("QUELBRA_TEST_BINARY", QUELBRA_BINARY);
    std::string place = directory.string();
    std::vector<char*> arguments = {binary.data(), nullptr};
    std::vector<std::string> settings = {"TERM=xterm"};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string setting = *entry;
      if (!setting.starts_with("TERM=") && !setting.starts_with("NO_COLOR=")) settings.push_back(setting);
    }
    std::vector<char*> environment;
    for (std::string& setting : settings) environment.push_back(setting.data());
    environment.push_back(nullptr);

    shell_ = fork();
    if (shell_ < 0) throw std::runtime_error("fork");
    if (shell_ == 0) {
      close(master_);
      if (login_tty(slave) != 0) _exit(127);
      signal(SIGTTOU, SIG_IGN);
      const pid_t job = fork();
      if (job == 0) {
        setpgid(0, 0);
        tcsetpgrp(STDIN_FILENO, getpid());
        signal(SIGTTOU, SIG_DFL);
        if (chdir(place.c_str()) == 0) execve(arguments[0], arguments.data(), environment.data());
        _exit(127);
      }
      setpgid(job, job);
      tcsetpgrp(STDIN_FILENO, job);
      [[maybe_unused]] ssize_t told = write(events[1], &job, sizeof job);
      for (;;) {
        int status = 0;
        if (waitpid(job, &status, WUNTRACED) < 0) {
          if (errno == EINTR) continue;
          _exit(126);
        }
        if (WIFSTOPPED(status)) {
          tcsetpgrp(STDIN_FILENO, getpgrp());
          told = write(events[1], "S", 1);
          char command = 0;
          if (read(commands[0], &command, 1) != 1) _exit(125);
          if (command == 'B') {
            kill(-job, SIGCONT);
            if (read(commands[0], &command, 1) != 1) _exit(125);
          }
          tcsetpgrp(STDIN_FILENO, job);
          kill(-job, SIGCONT);
          continue;
        }
        told = write(events[1], "X", 1);
        told = write(events[1], &status, sizeof status);
        _exit(0);
      }
    }
    close(slave);
    close(events[1]);
    close(commands[0]);
    events_ = events[0];
    commands_ = commands[1];
    if (!Await([&] { return Event(&job_, sizeof job_); })) throw std::runtime_error("no job started");
  }

  ~ForegroundJob() {
    kill(-job_, SIGKILL);
    kill(shell_, SIGKILL);
    waitpid(shell_, nullptr, 0);
    close(master_);
    close(events_);
    close(commands_);
  }
  ForegroundJob(const ForegroundJob&) = delete;
  ForegroundJob& operator=(const ForegroundJob&) = delete;

  pid_t Job() const { return job_; }
  const termios& ModeBefore() const { return before_; }
  termios Mode() const {
    termios mode{};
    tcgetattr(master_, &mode);
    return mode;
  }
  bool Raw() const { return (Mode().c_lflag & ICANON) == 0; }
  const std::string& Output() const { return output_; }

  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size()));
  }
  void Continue() { ASSERT_EQ(write(commands_, "F", 1), 1); }
  void ContinueInBackground() { ASSERT_EQ(write(commands_, "B", 1), 1); }
  // Whether the job is stopped, as the system reports its state.
  bool Stopped() const {
    std::ifstream status("/proc/" + std::to_string(job_) + "/stat");
    std::string pid, name, state;
    status >> pid >> name >> state;
    return state == "T";
  }
  // Reads the output for the given time.
  void Watch(std::chrono::milliseconds time) {
    Await([deadline = Clock::now() + time] { return Clock::now() > deadline; });
  }
  bool AwaitRaw() {
    return Await([&] { return Raw(); });
  }
  bool AwaitOutput(const std::string& text) {
    return Await([&] { return output_.find(text) != std::string::npos; });
  }
  bool AwaitStop() {
    return Await([&] {
      char event = 0;
      return Event(&event, 1) && event == 'S';
    });
  }
  // The job's wait status once it has ended, and all its output read.
  std::optional<int> AwaitEnd() {
    char event = 0;
    int status = 0;
    if (!Await([&] { return Event(&event, 1) && event == 'X' && Event(&status, sizeof status); })) return {};
    while (ReadOutput(100)) {
    }
    return status;
  }

 private:
  // Reads what the terminal shows for up to `milliseconds`; false once nothing more can come.
  bool ReadOutput(int milliseconds) {
    pollfd readable = {master_, POLLIN, 0};
    if (poll(&readable, 1, milliseconds) <= 0) return false;
    char buffer[4096];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  // Takes `size` bytes of the shell's report when they are there.
  bool Event(void* into, std::size_t size) {
    pollfd readable = {events_, POLLIN, 0};
    return poll(&readable, 1, 0) == 1 && read(events_, into, size) == static_cast<ssize_t>(size);
  }

  // Reads the output until the condition holds, for at most ten seconds.
  bool Await(const std::function<bool()>& condition) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!condition()) {
      if (Clock::now() > deadline) return false;
      ReadOutput(5);
    }
    return true;
  }

  int master_ = -1;
  int events_ = -1;
  int commands_ = -1;
  pid_t shell_ = -1;
  pid_t job_ = -1;
  termios before_{};
  std::string output_;
};

// Answers both questions and checks that the run ends as one never stopped would: status 0, the
// new file installed, the terminal in its mode from before the run.
void ExpectTheRunToFinish(ForegroundJob& run, const TempDir& dir) {
  run.Type("Y1");
  const std::optional<int> status = run.AwaitEnd();

  ASSERT_TRUE(status.has_value()) << Escaped(run.Output());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
  EXPECT_EQ(dir.Read("help.dat"), kHelp);
  EXPECT_TRUE(SameTerminalMode(run.Mode(), run.ModeBefore())) << "terminal mode not restored";
}

void AwaitTheFirstQuestion(ForegroundJob& run) {
  ASSERT_TRUE(run.AwaitOutput("files: \x1b[?25h") && run.AwaitRaw()) << Escaped(run.Output());
}

// Stops the run, which gives the terminal back in its mode from before the run.
void Stop(ForegroundJob& run) {
  ASSERT_EQ(kill(run.Job(), SIGTSTP), 0);
  ASSERT_TRUE(run.AwaitStop()) << "the run did not stop: " << Escaped(run.Output());
  EXPECT_TRUE(SameTerminalMode(run.Mode(), run.ModeBefore())) << "terminal left raw while stopped";
}

void StopAtTheFirstQuestion(ForegroundJob& run) {
  ASSERT_NO_FATAL_FAILURE(AwaitTheFirstQuestion(run));
  ASSERT_NO_FATAL_FAILURE(Stop(run));
}

TEST(JobControl, AStopGivesTheTerminalBackAndContinuingTakesItAgain) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Windows has no job control";
  TempDir dir;
  dir.Create({File("help.new", kHelp)});
  ForegroundJob run(dir.Path());

  ASSERT_NO_FATAL_FAILURE(StopAtTheFirstQuestion(run));
  EXPECT_NE(run.Mode().c_lflag & ICANON, 0u);
  EXPECT_NE(run.Mode().c_lflag & ECHO, 0u);
  // The reset is written before the stop; the terminal hands it on in its own time.
  EXPECT_TRUE(run.AwaitOutput("files: \x1b[?25h\x1b[0m"))
      << "colours kept while stopped: " << Escaped(run.Output());

  run.Continue();
  ASSERT_TRUE(run.AwaitRaw()) << "raw mode not taken again: " << Escaped(run.Output());
  ASSERT_NO_FATAL_FAILURE(ExpectTheRunToFinish(run, dir));
  const Screen screen = ParseScreen(run.Output());
  EXPECT_EQ(screen.lines, Join({AcceptedDialogue("1"), {Renamed("help.new", "help.dat")}, Closing()}))
      << Escaped(run.Output());
  // The colour given back at the stop is set again before the echo.
  EXPECT_NE(run.Output().find("\x1b[0m\x1b[97;40mY"), std::string::npos) << Escaped(run.Output());
  EXPECT_EQ(screen.oddities.size(), 1u) << Escaped(run.Output());  // the reset at the stop
}

// Every stop, not only the first, gives the terminal back.
TEST(JobControl, ASecondStopGivesTheTerminalBackAgain) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Windows has no job control";
  TempDir dir;
  dir.Create({File("help.new", kHelp)});
  ForegroundJob run(dir.Path());
  ASSERT_NO_FATAL_FAILURE(AwaitTheFirstQuestion(run));
  for (int stop = 1; stop <= 2; ++stop) {
    SCOPED_TRACE(stop);
    ASSERT_NO_FATAL_FAILURE(Stop(run));
    run.Continue();
    ASSERT_TRUE(run.AwaitRaw()) << "raw mode not taken again: " << Escaped(run.Output());
  }
  ExpectTheRunToFinish(run, dir);
}

// Continued in the background, the run leaves the terminal to the shell (raw mode taken from
// the background would stop it again at once) and takes it when it is brought to the foreground.
TEST(JobControl, ContinuedInTheBackgroundItTakesTheTerminalOnlyInTheForeground) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Windows has no job control";
  TempDir dir;
  dir.Create({File("help.new", kHelp)});
  ForegroundJob run(dir.Path());
  ASSERT_NO_FATAL_FAILURE(StopAtTheFirstQuestion(run));

  run.ContinueInBackground();
  run.Watch(std::chrono::milliseconds(300));
  EXPECT_FALSE(run.Stopped()) << "stopped again in the background";
  EXPECT_TRUE(SameTerminalMode(run.Mode(), run.ModeBefore())) << "raw mode taken from the background";

  run.Continue();
  ASSERT_TRUE(run.AwaitRaw()) << "raw mode not taken in the foreground: " << Escaped(run.Output());
  ExpectTheRunToFinish(run, dir);
}

}  // namespace
}  // namespace quelbra::test
