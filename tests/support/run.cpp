#include "support/run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace quelbra::test {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fatal(const std::string& what) {
  throw std::runtime_error("running the program: " + what + ": " + std::strerror(errno));
}

// A file descriptor closed when it goes out of scope.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

void MakePipe(Descriptor& readEnd, Descriptor& writeEnd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) Fatal("pipe");
  readEnd.Reset(fds[0]);
  writeEnd.Reset(fds[1]);
}

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fatal("writing the keys");
    done += static_cast<std::size_t>(n);
  }
}

// Argument and environment vectors, built before fork so that the child only calls exec.
class CommandLine {
 public:
  // The settings of `defaults`, then those of the options, change the inherited environment.
  explicit CommandLine(const RunOptions& options, const std::vector<std::string>& defaults = {}) {
    arguments_ = options.wrapper;
    arguments_.push_back(options.binary);
    arguments_.insert(arguments_.end(), options.arguments.begin(), options.arguments.end());
    for (char** entry = environ; *entry != nullptr; ++entry) environment_.emplace_back(*entry);
    for (const auto* settings : {&defaults, &options.environment}) {
      for (const std::string& setting : *settings) {
        const auto equals = setting.find('=');
        const std::string prefix = setting.substr(0, equals) + "=";
        std::erase_if(environment_, [&](const std::string& e) { return e.starts_with(prefix); });
        if (equals != std::string::npos) environment_.push_back(setting);
      }
    }
    for (std::string& a : arguments_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    for (std::string& e : environment_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
  }

  // In the child: enter the directory and run the command; never returns.
  [[noreturn]] void Exec(const char* directory) {
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (chdir(directory) == 0) execvpe(argv_[0], argv_.data(), envp_.data());
    static constexpr char kMessage[] = "run: cannot start the program\n";
    [[maybe_unused]] ssize_t ignored = ::write(2, kMessage, sizeof kMessage - 1);
    _exit(127);
  }

 private:
  std::vector<std::string> arguments_;
  std::vector<std::string> environment_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// Deadline and kill condition, shared by both ways of running.
class Watch {
 public:
  Watch(pid_t pid, const RunOptions& options, RunResult& result)
      : pid_(pid), options_(options), result_(result), deadline_(Clock::now() + options.timeout) {}

  // Kills the process group when the output holds the kill text or the time is up; gives the
  // poll time-out in milliseconds (at most cap), or -1 once the group was killed for time.
  int Check(int cap) {
    if (!killed_ && !options_.killWhenOutputContains.empty() &&
        result_.output.find(options_.killWhenOutputContains) != std::string::npos) {
      Kill();
      result_.killed = true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    if (left <= 0) {
      if (!result_.timedOut) {
        Kill();
        result_.timedOut = true;
        deadline_ = Clock::now() + std::chrono::seconds(5);  // time for the killed group to let go
        return 10;
      }
      return -1;
    }
    return static_cast<int>(cap < 0 ? left : std::min<long long>(left, cap));
  }

 private:
  void Kill() {
    killed_ = true;
    ::kill(-pid_, SIGKILL);
  }

  pid_t pid_;
  const RunOptions& options_;
  RunResult& result_;
  Clock::time_point deadline_;
  bool killed_ = false;
};

// Reads what is there; false at the end of the stream (end of file, or EIO of a terminal
// whose other side is closed).
bool ReadSome(int fd, std::string& into) {
  char buffer[4096];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  return false;
}

void Wait(pid_t pid, RunResult& result) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) Fatal("waitpid");
  }
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
}

void RunThroughPipes(const std::filesystem::path& directory, const RunOptions& options, RunResult& result) {
  Descriptor inRead, inWrite, outRead, outWrite, errRead, errWrite;
  MakePipe(inRead, inWrite);
  MakePipe(outRead, outWrite);
  MakePipe(errRead, errWrite);
  CommandLine command(options);

  pid_t pid = fork();
  if (pid < 0) Fatal("fork");
  if (pid == 0) {
    setpgid(0, 0);
    if (dup2(inRead.Get(), 0) < 0 || dup2(outWrite.Get(), 1) < 0 || dup2(errWrite.Get(), 2) < 0) _exit(127);
    command.Exec(directory.c_str());
  }
  setpgid(pid, pid);
  outWrite.Close();
  errWrite.Close();
  // The read end of the input stays open here too: writing never meets a closed pipe, and
  // what the program did not read can be read back afterwards.
  WriteAll(inWrite.Get(), options.keys);
  if (options.closeInput) inWrite.Close();

  Watch watch(pid, options, result);
  while (outRead.IsOpen() || errRead.IsOpen()) {
    int wait = watch.Check(-1);
    if (wait < 0) break;
    pollfd fds[2] = {{outRead.Get(), POLLIN, 0}, {errRead.Get(), POLLIN, 0}};
    if (poll(fds, 2, wait) < 0 && errno != EINTR) Fatal("poll");
    if (fds[0].revents != 0 && !ReadSome(outRead.Get(), result.output)) outRead.Close();
    if (fds[1].revents != 0 && !ReadSome(errRead.Get(), result.errors)) errRead.Close();
  }
  Wait(pid, result);

  inWrite.Close();
  fcntl(inRead.Get(), F_SETFL, O_NONBLOCK);
  for (;;) {
    char buffer[4096];
    ssize_t n = ::read(inRead.Get(), buffer, sizeof buffer);
    if (n > 0) {
      result.unreadInput.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
}

void RunUnderTerminal(const std::filesystem::path& directory, const RunOptions& options, RunResult& result) {
  int masterFd = -1;
  int slaveFd = -1;
  if (openpty(&masterFd, &slaveFd, nullptr, nullptr, nullptr) != 0) Fatal("openpty");
  Descriptor master(masterFd), slave(slaveFd);
  fcntl(masterFd, F_SETFD, FD_CLOEXEC);
  fcntl(slaveFd, F_SETFD, FD_CLOEXEC);
  bool keysPending = !options.keys.empty();
  if (options.typeAhead) {
    termios quiet{};
    if (tcgetattr(slaveFd, &quiet) != 0) Fatal("tcgetattr");
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    if (tcsetattr(slaveFd, TCSANOW, &quiet) != 0) Fatal("tcsetattr");
    WriteAll(masterFd, options.keys);
    keysPending = false;
  }
  termios before{};
  if (tcgetattr(masterFd, &before) != 0) Fatal("tcgetattr");
  result.modeBefore = before;
  // The terminal's type is the one the screen parser reads, and nobody asked for no colour,
  // whatever the environment of the tests.
  CommandLine command(options, {"TERM=xterm", "NO_COLOR"});

  pid_t pid = fork();
  if (pid < 0) Fatal("fork");
  if (pid == 0) {
    ::close(masterFd);
    if (login_tty(slaveFd) != 0) _exit(127);
    command.Exec(directory.c_str());
  }
  slave.Close();

  Watch watch(pid, options, result);
  for (;;) {
    if (keysPending) {
      // Typed only once the program reads the terminal raw: in line mode the terminal would
      // echo the keys itself and turn Ctrl+C into a signal.
      termios now{};
      if (tcgetattr(masterFd, &now) == 0 && (now.c_lflag & ICANON) == 0) {
        WriteAll(masterFd, options.keys);
        keysPending = false;
      }
    }
    int wait = watch.Check(keysPending ? 2 : -1);
    if (wait < 0) break;
    pollfd fds[1] = {{masterFd, POLLIN, 0}};
    if (poll(fds, 1, wait) < 0 && errno != EINTR) Fatal("poll");
    if (fds[0].revents != 0 && !ReadSome(masterFd, result.output)) break;
  }
  termios after{};
  if (tcgetattr(masterFd, &after) == 0) result.modeAfter = after;
  master.Close();
  Wait(pid, result);
}

}  // namespace

RunResult RunProgram(const std::filesystem::path& directory, const RunOptions& options) {
  RunResult result;
  if (options.console == Console::Terminal) {
    RunUnderTerminal(directory, options, result);
  } else {
    RunThroughPipes(directory, options, result);
  }
  if (options.crLineEnds) {
    for (std::string* text : {&result.output, &result.errors}) {
      std::string lines;
      for (std::size_t i = 0; i < text->size(); ++i) {
        const bool crLf = (*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n';
        if (crLf) continue;
        if ((*text)[i] == '\n' && (i == 0 || (*text)[i - 1] != '\r')) result.bareLineEnds = true;
        lines += (*text)[i];
      }
      *text = std::move(lines);
    }
  }
  result.screen = ParseScreen(result.output);
  return result;
}

std::string RunResult::Describe() const {
  std::ostringstream out;
  out << "exit status " << exitStatus;
  if (signal != 0) out << ", signal " << signal;
  if (timedOut) out << ", timed out";
  if (killed) out << ", killed";
  out << "\noutput: " << Escaped(output);
  if (!errors.empty()) out << "\nerrors: " << Escaped(errors);
  for (const std::string& odd : screen.oddities) out << "\nodd output: " << odd;
  return out.str();
}

bool SameTerminalMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

}  // namespace quelbra::test
