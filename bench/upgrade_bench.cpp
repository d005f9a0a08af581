// upgrade-bench: how the whole upgrade of six full data files compares with the tightest
// crash-safe replace of the same bytes, with simply copying and flushing the same volume of bytes
// (and, for information, the same six files), how much memory the program takes, and what it
// costs while it waits for a key.
//
//   upgrade-bench [--quelbra PATH] [--make-game-dir PATH] [--dir DIR] [--runs N] [--keep]
//                 [--case upgrade|many|prompt|pairs]...
//
// --case runs only the cases named (each --case adds one; all of them without it). Everything
// happens in a fresh directory made under DIR (default /tmp), which must lie on the
// file system to be measured; --keep leaves the generated game directories there. Exit status:
// 0 when every target is met, 1 when one is missed, 2 when the benchmark itself could not run.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifndef QUELBRA_BINARY
#define QUELBRA_BINARY "quelbra"
#endif
#ifndef MAKE_GAME_DIR_BINARY
#define MAKE_GAME_DIR_BINARY "make-game-dir"
#endif

namespace {

namespace fs = std::filesystem;

constexpr long kFullRecords = 32767;
constexpr long kSmallRecords = 1000;
constexpr int kMinimumRuns = 5;
constexpr int kDefaultRuns = 9;
constexpr std::size_t kCopyBufferSize = 128 * 1024;
constexpr std::size_t kReplaceWriteSize = 1024 * 1024;
constexpr std::string_view kPrompt = "rename all new .dat files: ";
constexpr std::string_view kClosingLine = "Data files converted/created to v4.7a.";
constexpr auto kPromptWait = std::chrono::seconds(3);
constexpr auto kPromptTimeout = std::chrono::seconds(20);

// Against the same volume: the two-step user upgrade must write, flush and read back the
// intermediate file that it keeps as users.bkp, which a copy of the six files never does.
constexpr double kVolumeRatioTarget = 1.05;
// Against the least that a crash-safe upgrade must do with the same bytes; the scripted run
// (--yes), which first plays its own plan, is held to the same bound.
constexpr double kReplaceRatioTarget = 1.15;
constexpr double kPeakTargetMiB = 8.0;
constexpr double kPeakSpreadTargetMiB = 1.0;
constexpr double kIdleCpuTargetMs = 30.0;
// A directory of many entries with many new files: the run must look at the directory once, not
// once for each file, so that it costs little more than the renames themselves.
constexpr int kManyNewFiles = 1000;
constexpr int kManyEntries = 10000;
constexpr int kManyRounds = 5;
constexpr double kManyRatioTarget = 2.0;
// Pairs of a .new beside its .dat, no data file among them: each .new is checked, rehearsed and
// deleted on its own, and that work must not grow with the size of the directory. Eight times
// the pairs may take at most three times eight times as long, by keys and as a plan alike.
constexpr int kFewPairs = 1000;
constexpr int kManyPairs = 8000;
constexpr int kPairRounds = 3;
constexpr double kPairScalingTarget = 3.0 * kManyPairs / kFewPairs;

struct DataFile {
  const char* stem;
  std::uint64_t oldLength;     // v4.4a record, the file the benchmark starts from
  std::uint64_t backupLength;  // what the .bkp holds afterwards (users: the v4.5a step)
  std::uint64_t newLength;     // v4.7a record
};

constexpr DataFile kDataFiles[] = {
    {"spells", 258, 258, 216},   {"monsters", 186, 186, 144}, {"nonplyrs", 186, 186, 144},
    {"treasure", 150, 150, 140}, {"rooms", 978, 978, 980},    {"users", 1104, 1106, 1112},
};

struct Options {
  std::string quelbra = QUELBRA_BINARY;
  std::string makeGameDir = MAKE_GAME_DIR_BINARY;
  fs::path base = "/tmp";
  int runs = kDefaultRuns;
  bool keep = false;
  std::vector<std::string> cases;  // empty: every case

  [[nodiscard]] bool Runs(std::string_view name) const {
    return cases.empty() || std::find(cases.begin(), cases.end(), name) != cases.end();
  }
};

constexpr std::string_view kCases[] = {"upgrade", "many", "prompt", "pairs"};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "upgrade-bench: %s\n", message.c_str());
  std::exit(2);
}

[[noreturn]] void FailErrno(const std::string& what) { Fail(what + ": " + std::strerror(errno)); }

constexpr const char* kUsage =
    "usage: upgrade-bench [--quelbra PATH] [--make-game-dir PATH] [--dir DIR] [--runs N] [--keep]\n"
    "                     [--case upgrade|many|prompt|pairs]...";

[[noreturn]] void Usage(const std::string& problem) { Fail(problem + "\n" + kUsage); }

Options ParseArguments(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(std::string(argument) + " needs a value");
      return argv[++i];
    };
    if (argument == "--help") {
      std::printf("%s\n", kUsage);
      std::exit(0);
    } else if (argument == "--quelbra") {
      options.quelbra = value();
    } else if (argument == "--make-game-dir") {
      options.makeGameDir = value();
    } else if (argument == "--dir") {
      options.base = value();
    } else if (argument == "--runs") {
      const std::string text = value();
      char* end = nullptr;
      const long runs = std::strtol(text.c_str(), &end, 10);
      if (*end != '\0' || runs < kMinimumRuns || runs > 1000) {
        Usage("--runs takes a number from " + std::to_string(kMinimumRuns) + " to 1000");
      }
      options.runs = static_cast<int>(runs);
    } else if (argument == "--keep") {
      options.keep = true;
    } else if (argument == "--case") {
      const std::string name = value();
      if (std::find(std::begin(kCases), std::end(kCases), name) == std::end(kCases)) {
        Usage("--case takes upgrade, many, prompt or pairs");
      }
      options.cases.push_back(name);
    } else {
      Usage("unexpected argument " + std::string(argument));
    }
  }
  options.quelbra = fs::absolute(options.quelbra).string();
  options.makeGameDir = fs::absolute(options.makeGameDir).string();
  if (access(options.quelbra.c_str(), X_OK) != 0) FailErrno(options.quelbra);
  if (access(options.makeGameDir.c_str(), X_OK) != 0) FailErrno(options.makeGameDir);
  return options;
}

double Seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

double Milliseconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
}

double MiB(long kibibytes) { return static_cast<double>(kibibytes) / 1024.0; }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Flushes everything written anywhere on the file system, so that a timed step does not pay
// for the write-back of what an untimed step left behind.
void SettleFileSystem(const fs::path& directory) {
  const int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) FailErrno("open " + directory.string());
  if (syncfs(descriptor) != 0) FailErrno("syncfs " + directory.string());
  close(descriptor);
}

void SyncDirectory(const fs::path& directory) {
  const int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) FailErrno("open " + directory.string());
  if (fsync(descriptor) != 0) FailErrno("fsync " + directory.string());
  close(descriptor);
}

// The buffer is mapped per use and given back afterwards, so that it never counts in the
// resident memory that a forked child starts with.
class CopyBuffer {
 public:
  explicit CopyBuffer(std::size_t size = kCopyBufferSize) : size_(size) {
    void* bytes = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (bytes == MAP_FAILED) FailErrno("mmap");
    bytes_ = static_cast<char*>(bytes);
  }
  CopyBuffer(const CopyBuffer&) = delete;
  CopyBuffer& operator=(const CopyBuffer&) = delete;
  ~CopyBuffer() { munmap(bytes_, size_); }
  char* data() const { return bytes_; }

 private:
  std::size_t size_;
  char* bytes_ = nullptr;
};

void CopyFile(const fs::path& from, const fs::path& to, const CopyBuffer& buffer) {
  const int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) FailErrno("open " + from.string());
  const int target = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (target < 0) FailErrno("create " + to.string());
  for (;;) {
    const ssize_t got = read(source, buffer.data(), kCopyBufferSize);
    if (got < 0) FailErrno("read " + from.string());
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(target, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0) FailErrno("write " + to.string());
      done += put;
    }
  }
  if (fsync(target) != 0) FailErrno("fsync " + to.string());
  close(source);
  if (close(target) != 0) FailErrno("close " + to.string());
}

// The floor: the six data files copied and flushed, each with its fsync, then the directory.
double TimeFloor(const fs::path& source, const fs::path& target) {
  fs::create_directory(target);
  SettleFileSystem(target);
  const CopyBuffer buffer;
  const auto start = std::chrono::steady_clock::now();
  for (const DataFile& file : kDataFiles) {
    const std::string name = std::string(file.stem) + ".dat";
    CopyFile(source / name, target / name, buffer);
  }
  SyncDirectory(target);
  return Seconds(std::chrono::steady_clock::now() - start);
}

// The same volume as the upgrade moves, as a plain copy: the floor, then the users file copied
// once more from its copy (the two-step user upgrade writes and reads an intermediate file) and a
// file of the users file's size deleted (the first step's backup, deleted by the second).
double TimeSameVolumeFloor(const fs::path& source, const fs::path& target) {
  fs::create_directory(target);
  const CopyBuffer buffer;
  CopyFile(source / "users.dat", target / "doomed.bkp", buffer);
  SettleFileSystem(target);
  const auto start = std::chrono::steady_clock::now();
  for (const DataFile& file : kDataFiles) {
    const std::string name = std::string(file.stem) + ".dat";
    CopyFile(source / name, target / name, buffer);
  }
  fs::remove(target / "doomed.bkp");
  SyncDirectory(target);
  CopyFile(target / "users.dat", target / "users.again", buffer);
  SyncDirectory(target);
  return Seconds(std::chrono::steady_clock::now() - start);
}

// One crash-safe replace of `stem`.dat in the directory: `length` bytes written to a temporary
// file in 1 MiB writes, each handed to the disk at once (as the run hands its writes every MiB),
// read from the data file as far as it goes; the temporary file flushed; the data file linked to
// the backup name; the temporary file renamed over the data file; the directory flushed once.
void ReplaceOnce(const fs::path& directory, const std::string& stem, std::uint64_t length,
                 const CopyBuffer& buffer) {
  const fs::path data = directory / (stem + ".dat");
  const fs::path temporary = directory / (stem + ".tmp");
  const fs::path backup = directory / (stem + ".bkp");
  const int source = open(data.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) FailErrno("open " + data.string());
  const int target = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (target < 0) FailErrno("create " + temporary.string());
  bool sourceLeft = true;
  for (std::uint64_t offset = 0; offset < length;) {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(kReplaceWriteSize, length - offset));
    for (std::size_t got = 0; sourceLeft && got < size;) {
      const ssize_t part = read(source, buffer.data() + got, size - got);
      if (part < 0) FailErrno("read " + data.string());
      if (part == 0) sourceLeft = false;
      got += static_cast<std::size_t>(part);
    }
    for (std::size_t done = 0; done < size;) {
      const ssize_t put = write(target, buffer.data() + done, size - done);
      if (put < 0) FailErrno("write " + temporary.string());
      done += static_cast<std::size_t>(put);
    }
    if (sync_file_range(target, static_cast<off_t>(offset), static_cast<off_t>(size),
                        SYNC_FILE_RANGE_WRITE) != 0) {
      FailErrno("sync_file_range " + temporary.string());
    }
    offset += size;
  }
  if (fsync(target) != 0) FailErrno("fsync " + temporary.string());
  close(source);
  if (close(target) != 0) FailErrno("close " + temporary.string());
  if (link(data.c_str(), backup.c_str()) != 0) FailErrno("link " + data.string());
  if (rename(temporary.c_str(), data.c_str()) != 0) FailErrno("rename " + temporary.string());
  SyncDirectory(directory);
}

// The replace floor, in a fresh copy of the game directory as the upgrade gets: each data file
// replaced once by its v4.7a length. The users file is replaced twice, as the two-step upgrade
// must: by its v4.5a length, then, from that intermediate file, by its v4.7a length, its first
// backup (the original) unlinked just before the second link, so that the bytes read, written,
// flushed and freed are the upgrade's own.
double TimeReplaceFloor(const fs::path& directory) {
  const CopyBuffer buffer(kReplaceWriteSize);
  const auto start = std::chrono::steady_clock::now();
  for (const DataFile& file : kDataFiles) {
    const auto count = static_cast<std::uint64_t>(kFullRecords);
    const std::string stem = file.stem;
    if (file.backupLength != file.oldLength) {
      ReplaceOnce(directory, stem, count * file.backupLength, buffer);
      const fs::path first = directory / (stem + ".bkp");
      if (unlink(first.c_str()) != 0) FailErrno("unlink " + first.string());
    }
    ReplaceOnce(directory, stem, count * file.newLength, buffer);
  }
  return Seconds(std::chrono::steady_clock::now() - start);
}

// A fresh game directory, already on disk, so that the run flushes only what it writes.
void PrepareCopy(const fs::path& source, const fs::path& target) {
  fs::create_directory(target);
  const CopyBuffer buffer;
  for (const auto& entry : fs::directory_iterator(source)) {
    CopyFile(entry.path(), target / entry.path().filename(), buffer);
  }
  SyncDirectory(target);
  SettleFileSystem(target);
}

void Discard(const fs::path& directory) {
  fs::remove_all(directory);
  SettleFileSystem(directory.parent_path());
}

void Generate(const Options& options, const fs::path& directory, long records) {
  const std::string count = std::to_string(records);
  const pid_t child = fork();
  if (child < 0) FailErrno("fork");
  if (child == 0) {
    execl(options.makeGameDir.c_str(), options.makeGameDir.c_str(), directory.c_str(), "--records",
          count.c_str(), "--seed", "1", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) FailErrno("waitpid");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("make-game-dir failed for " + directory.string());
  SettleFileSystem(directory);
}

std::string ReadText(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

struct Upgrade {
  double seconds = 0;
  long peakKiB = 0;
};

// Runs `printf KEYS | quelbra ARGUMENTS` in the directory (`Y1` by default, no arguments), with
// its output in `log`.
Upgrade RunUpgrade(const Options& options, const fs::path& directory, const fs::path& log,
                   std::string_view keys = "Y1", const std::vector<std::string>& arguments = {}) {
  std::vector<char*> argv{const_cast<char*>(options.quelbra.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) FailErrno("pipe");
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) FailErrno("fork");
  if (child == 0) {
    const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output < 0 || chdir(directory.c_str()) != 0 || dup2(pipeEnds[0], STDIN_FILENO) < 0 ||
        dup2(output, STDOUT_FILENO) < 0 || dup2(output, STDERR_FILENO) < 0) {
      _exit(126);
    }
    execv(options.quelbra.c_str(), argv.data());
    _exit(127);
  }
  close(pipeEnds[0]);
  if (write(pipeEnds[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    FailErrno("write to quelbra");
  }
  close(pipeEnds[1]);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) FailErrno("wait4");
  const auto seconds = Seconds(std::chrono::steady_clock::now() - start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Fail("quelbra in " + directory.string() + " ended with status " + std::to_string(status) +
         "; output in " + log.string());
  }
  if (ReadText(log).find(kClosingLine) == std::string::npos) {
    Fail("quelbra in " + directory.string() + " did not finish the upgrade; output in " + log.string());
  }
  return {seconds, usage.ru_maxrss};
}

// A run that did not convert every file would make the figures meaningless. The replace floor
// leaves the .new files, which are no part of it.
void CheckUpgraded(const fs::path& directory, long records, bool newFilesGone = true) {
  const auto count = static_cast<std::uint64_t>(records);
  for (const DataFile& file : kDataFiles) {
    const auto data = directory / (std::string(file.stem) + ".dat");
    const auto backup = directory / (std::string(file.stem) + ".bkp");
    if (fs::file_size(data) != count * file.newLength || fs::file_size(backup) != count * file.backupLength ||
        (newFilesGone && fs::exists(directory / (std::string(file.stem) + ".new")))) {
      Fail(std::string(file.stem) + " was not upgraded as expected in " + directory.string());
    }
  }
}

// Time spent on a processor so far, in nanoseconds, from the scheduler's own account.
std::optional<double> ScheduledNanoseconds(pid_t process) {
  std::ifstream stream("/proc/" + std::to_string(process) + "/schedstat");
  double nanoseconds = 0;
  if (!(stream >> nanoseconds)) return std::nullopt;
  return nanoseconds;
}

struct IdleCost {
  double totalMs = 0;               // user + system over the child's whole life
  std::optional<double> waitingMs;  // of which during the wait itself
};

// Starts quelbra under a pseudo-terminal, waits for the confirmation question, leaves it there
// for a while and then answers no.
IdleCost MeasurePromptWait(const Options& options, const fs::path& directory) {
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) FailErrno("forkpty");
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    execl(options.quelbra.c_str(), options.quelbra.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  const auto deadline = std::chrono::steady_clock::now() + kPromptTimeout;
  while (screen.find(kPrompt) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) Fail("no confirmation question within 20 s: " + screen);
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char bytes[512];
    const ssize_t got = read(terminal, bytes, sizeof bytes);
    if (got <= 0) Fail("quelbra ended before the confirmation question: " + screen);
    screen.append(bytes, static_cast<std::size_t>(got));
  }
  const auto before = ScheduledNanoseconds(child);
  std::this_thread::sleep_for(kPromptWait);
  const auto after = ScheduledNanoseconds(child);
  if (write(terminal, "n", 1) != 1) FailErrno("write to the terminal");
  // Drained to the end, so that the child never blocks on a full terminal.
  for (;;) {
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, 20'000) <= 0) Fail("quelbra did not end after the answer n");
    char bytes[512];
    if (read(terminal, bytes, sizeof bytes) <= 0) break;
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) FailErrno("wait4");
  close(terminal);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Fail("quelbra at the question ended with status " + std::to_string(status));
  }
  IdleCost cost;
  cost.totalMs = Milliseconds(usage.ru_utime) + Milliseconds(usage.ru_stime);
  if (before && after) cost.waitingMs = (*after - *before) / 1e6;
  return cost;
}

// Bytes that the upgrade must move, against the floor's: users.dat goes through an intermediate
// layout, which is written, flushed and read back in full.
struct Volume {
  std::uint64_t floorBytes = 0;
  std::uint64_t upgradeReads = 0;
  std::uint64_t upgradeWrites = 0;
};

std::string ManyName(int index) {
  char name[32];
  if (index < kManyNewFiles) {
    std::snprintf(name, sizeof name, "n%04d.new", index);
  } else {
    std::snprintf(name, sizeof name, "o%05d.txt", index);
  }
  return name;
}

// kManyEntries empty files, kManyNewFiles of them .new files without a .dat file, on disk.
void MakeManyEntries(const fs::path& directory) {
  fs::create_directory(directory);
  for (int index = 0; index < kManyEntries; ++index) {
    const fs::path path = directory / ManyName(index);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0) FailErrno("create " + path.string());
    close(file);
  }
  SyncDirectory(directory);
  SettleFileSystem(directory);
}

// The floor of a new install there: the same renames, each followed by the directory's fsync,
// as the run makes them.
double TimeManyRenames(const fs::path& directory) {
  const auto start = std::chrono::steady_clock::now();
  for (int index = 0; index < kManyNewFiles; ++index) {
    const fs::path from = directory / ManyName(index);
    fs::path to = from;
    to.replace_extension(".dat");
    if (rename(from.c_str(), to.c_str()) != 0) FailErrno("rename " + from.string());
    SyncDirectory(directory);
  }
  return Seconds(std::chrono::steady_clock::now() - start);
}

// `printf 'Y4' | quelbra` (a new install: every .new file renamed) against the floor.
double ManyEntriesRatio(const Options& options, const fs::path& work) {
  const fs::path runDirectory = work / "many-upgrade";
  const fs::path floorDirectory = work / "many-floor";
  const fs::path log = work / "quelbra-many-output.txt";
  std::printf("\n  many entries: %d .new files among %d entries, a new install (printf 'Y4' | quelbra)\n",
              kManyNewFiles, kManyEntries);
  std::printf("  floor:        the same %d renames, each followed by the directory's fsync\n\n",
              kManyNewFiles);
  std::printf("  %5s %12s %12s %8s\n", "round", "upgrade (s)", "floor (s)", "ratio");
  std::vector<double> ratios;
  for (int round = 1; round <= kManyRounds; ++round) {
    MakeManyEntries(runDirectory);
    MakeManyEntries(floorDirectory);
    double upgradeSeconds = 0, floorSeconds = 0;
    if (round % 2 == 1) {
      upgradeSeconds = RunUpgrade(options, runDirectory, log, "Y4").seconds;
      floorSeconds = TimeManyRenames(floorDirectory);
    } else {
      floorSeconds = TimeManyRenames(floorDirectory);
      upgradeSeconds = RunUpgrade(options, runDirectory, log, "Y4").seconds;
    }
    if (!fs::exists(runDirectory / "n0999.dat") || fs::exists(runDirectory / "n0000.new")) {
      Fail("quelbra did not install the new files in " + runDirectory.string());
    }
    Discard(runDirectory);
    Discard(floorDirectory);
    ratios.push_back(upgradeSeconds / floorSeconds);
    std::printf("  %5d %12.3f %12.3f %8.2f\n", round, upgradeSeconds, floorSeconds,
                upgradeSeconds / floorSeconds);
  }
  return Median(ratios);
}

std::string PairName(int index, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "n%04d.%s", index, extension);
  return name;
}

// `pairs` empty files nNNNN.new, each beside its nNNNN.dat, on disk.
void MakePairs(const fs::path& directory, int pairs) {
  fs::create_directory(directory);
  for (int index = 0; index < pairs; ++index) {
    for (const char* extension : {"dat", "new"}) {
      const fs::path path = directory / PairName(index, extension);
      const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (file < 0) FailErrno("create " + path.string());
      close(file);
    }
  }
  SyncDirectory(directory);
  SettleFileSystem(directory);
}

// Whether every .dat is there and, after a run, no .new, or after a plan, every .new.
void CheckPairs(const fs::path& directory, int pairs, bool newFilesKept) {
  for (int index = 0; index < pairs; ++index) {
    if (!fs::exists(directory / PairName(index, "dat")) ||
        fs::exists(directory / PairName(index, "new")) != newFilesKept) {
      Fail(std::string(newFilesKept ? "the plan changed " : "quelbra did not delete the .new files in ") +
           directory.string());
    }
  }
}

struct PairTimes {
  double keys = 0;  // median of the rounds
  double plan = 0;
};

// `printf 'Y4' | quelbra` and `quelbra --plan --from=new` among `pairs` pairs, each in a fresh
// directory, in turn, each round starting with the other.
PairTimes TimePairs(const Options& options, const fs::path& work, int pairs) {
  const fs::path directory = work / "pairs";
  const fs::path log = work / "quelbra-pairs-output.txt";
  const std::vector<std::string> plan = {"--plan", "--from=new"};
  std::vector<double> keys, plans;
  for (int round = 1; round <= kPairRounds; ++round) {
    const std::function<void()> measures[] = {
        [&] {
          MakePairs(directory, pairs);
          keys.push_back(RunUpgrade(options, directory, log, "Y4").seconds);
          CheckPairs(directory, pairs, false);
          Discard(directory);
        },
        [&] {
          MakePairs(directory, pairs);
          plans.push_back(RunUpgrade(options, directory, log, "", plan).seconds);
          CheckPairs(directory, pairs, true);
          Discard(directory);
        },
    };
    for (std::size_t i = 0; i < std::size(measures); ++i)
      measures[(i + static_cast<std::size_t>(round)) % 2]();
    std::printf("  %6d %5d %12.3f %12.3f\n", pairs, round, keys.back(), plans.back());
  }
  return {Median(keys), Median(plans)};
}

struct PairScaling {
  PairTimes few, many;
};

PairScaling PairsScaling(const Options& options, const fs::path& work) {
  std::printf(
      "\n  pairs: nNNNN.new beside nNNNN.dat, no data file among them; each .new is checked and\n"
      "         deleted: printf 'Y4' | quelbra, and quelbra --plan --from=new, in fresh directories\n\n");
  std::printf("  %6s %5s %12s %12s\n", "pairs", "round", "keys (s)", "plan (s)");
  PairScaling scaling;
  scaling.few = TimePairs(options, work, kFewPairs);
  scaling.many = TimePairs(options, work, kManyPairs);
  return scaling;
}

Volume VolumeOf(long records) {
  Volume volume;
  for (const DataFile& file : kDataFiles) {
    const bool twoSteps = file.backupLength != file.oldLength;
    volume.floorBytes += file.oldLength;
    volume.upgradeReads += file.oldLength + (twoSteps ? file.backupLength : 0);
    volume.upgradeWrites += file.newLength + (twoSteps ? file.backupLength : 0);
  }
  const auto count = static_cast<std::uint64_t>(records);
  return {volume.floorBytes * count, volume.upgradeReads * count, volume.upgradeWrites * count};
}

std::uint64_t DataBytes(const fs::path& directory) {
  std::uint64_t total = 0;
  for (const DataFile& file : kDataFiles)
    total += fs::file_size(directory / (std::string(file.stem) + ".dat"));
  return total;
}

class Report {
 public:
  void Line(const std::string& what, const std::string& figure, const std::string& target = "",
            std::optional<bool> met = std::nullopt) {
    std::printf("  %-40s %14s   %-12s %s\n", what.c_str(), figure.c_str(), target.c_str(),
                met ? (*met ? "ok" : "MISSED") : "");
    if (met && !*met) missed_ = true;
  }
  bool Missed() const { return missed_; }

 private:
  bool missed_ = false;
};

int Benchmark(int argc, char** argv) {
  const Options options = ParseArguments(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  std::string pattern = (options.base / "quelbra-bench.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) FailErrno("mkdtemp in " + options.base.string());
  const fs::path work = pattern;
  const fs::path full = work / "source-32767";
  const fs::path small = work / "source-1000";

  std::printf("quelbra upgrade benchmark\n");
  std::printf("  quelbra        %s\n  make-game-dir  %s\n  work dir       %s\n", options.quelbra.c_str(),
              options.makeGameDir.c_str(), work.c_str());
  const bool upgradeCase = options.Runs("upgrade");
  if (upgradeCase) Generate(options, full, kFullRecords);
  if (upgradeCase || options.Runs("prompt")) Generate(options, small, kSmallRecords);
  if (upgradeCase) {
    std::printf("  data           six v4.4a files of %ld records, %.1f MB\n", kFullRecords,
                static_cast<double>(DataBytes(full)) / 1e6);
  }
  std::vector<double> upgradeTimes, floorTimes, replaceTimes, scriptedTimes, ratios, replaceRatios,
      scriptedRatios, volumeRatios;
  long peakFull = 0, peakSmall = 0;
  if (upgradeCase) {
    const Volume volume = VolumeOf(kFullRecords);
    const auto floorBytes = static_cast<double>(volume.floorBytes);
    std::printf("  volume         the upgrade reads %.1f MB and writes %.1f MB, %.2fx and %.2fx the floor\n",
                static_cast<double>(volume.upgradeReads) / 1e6,
                static_cast<double>(volume.upgradeWrites) / 1e6,
                static_cast<double>(volume.upgradeReads) / floorBytes,
                static_cast<double>(volume.upgradeWrites) / floorBytes);
    std::printf("                 (users.dat is converted twice, through its v4.5a layout)\n");
    std::printf("\n  upgrade: printf 'Y1' | quelbra in a fresh copy of the directory (copy not timed)\n");
    std::printf("  floor:   the six files copied with %zu KiB read/write, fsync each, fsync the directory\n",
                kCopyBufferSize / 1024);
    std::printf(
        "  replace: per data file, its v4.7a bytes written to a temporary file in %zu KiB writes, each\n"
        "           handed to the disk at once (sync_file_range), fsync, link to the backup name, rename\n"
        "           over the data file, fsync the directory; users twice, through its v4.5a length\n",
        kReplaceWriteSize / 1024);
    std::printf("  --yes:   quelbra --yes --from=4.4a in a fresh copy (ratio against the replace)\n");
    std::printf(
        "  same-volume copy: the floor, the users file copied once more, a file of its size deleted\n");
    std::printf("  the four above run in turn, each round starting with the next\n\n");
    std::printf("  %5s %12s %12s %8s %12s %8s %12s %8s %14s %14s\n", "round", "upgrade (s)", "floor (s)",
                "ratio", "replace (s)", "ratio", "--yes (s)", "ratio", "peak 32767", "peak 1000");

    const std::vector<std::string> scripted = {"--yes", "--from=4.4a"};
    for (int round = 1; round <= options.runs; ++round) {
      const fs::path runDirectory = work / "upgrade";
      const fs::path floorDirectory = work / "floor";
      const fs::path log = work / "quelbra-output.txt";

      Upgrade upgrade, scriptedRun;
      double floorSeconds = 0, replaceSeconds = 0;
      const std::function<void()> measures[] = {
          [&] {
            PrepareCopy(full, runDirectory);
            upgrade = RunUpgrade(options, runDirectory, log);
            CheckUpgraded(runDirectory, kFullRecords);
            Discard(runDirectory);
          },
          [&] {
            floorSeconds = TimeFloor(full, floorDirectory);
            Discard(floorDirectory);
          },
          [&] {
            PrepareCopy(full, floorDirectory);
            replaceSeconds = TimeReplaceFloor(floorDirectory);
            CheckUpgraded(floorDirectory, kFullRecords, false);
            Discard(floorDirectory);
          },
          [&] {
            PrepareCopy(full, runDirectory);
            scriptedRun = RunUpgrade(options, runDirectory, log, "", scripted);
            CheckUpgraded(runDirectory, kFullRecords);
            Discard(runDirectory);
          },
      };
      // Each round starts with another of them, so that none always runs on a cold or warm disk.
      const std::size_t count = std::size(measures);
      for (std::size_t i = 0; i < count; ++i) measures[(i + static_cast<std::size_t>(round) - 1) % count]();

      const double upgradeSeconds = upgrade.seconds;
      const double sameVolumeSeconds = TimeSameVolumeFloor(full, floorDirectory);
      Discard(floorDirectory);
      volumeRatios.push_back(upgradeSeconds / sameVolumeSeconds);

      PrepareCopy(small, runDirectory);
      const Upgrade smallUpgrade = RunUpgrade(options, runDirectory, log);
      CheckUpgraded(runDirectory, kSmallRecords);
      Discard(runDirectory);

      upgradeTimes.push_back(upgradeSeconds);
      floorTimes.push_back(floorSeconds);
      replaceTimes.push_back(replaceSeconds);
      scriptedTimes.push_back(scriptedRun.seconds);
      ratios.push_back(upgradeSeconds / floorSeconds);
      replaceRatios.push_back(upgradeSeconds / replaceSeconds);
      scriptedRatios.push_back(scriptedRun.seconds / replaceSeconds);
      peakFull = std::max(peakFull, upgrade.peakKiB);
      peakSmall = std::max(peakSmall, smallUpgrade.peakKiB);
      std::printf("  %5d %12.3f %12.3f %8.2f %12.3f %8.2f %12.3f %8.2f %10ld KiB %10ld KiB\n", round,
                  upgradeSeconds, floorSeconds, upgradeSeconds / floorSeconds, replaceSeconds,
                  upgradeSeconds / replaceSeconds, scriptedRun.seconds, scriptedRun.seconds / replaceSeconds,
                  upgrade.peakKiB, smallUpgrade.peakKiB);
    }
  }

  const bool manyCase = options.Runs("many");
  const double manyRatio = manyCase ? ManyEntriesRatio(options, work) : 0;
  const bool pairsCase = options.Runs("pairs");
  const PairScaling pairs = pairsCase ? PairsScaling(options, work) : PairScaling{};

  const bool promptCase = options.Runs("prompt");
  IdleCost idle;
  if (promptCase) {
    const fs::path promptDirectory = work / "prompt";
    PrepareCopy(small, promptDirectory);
    idle = MeasurePromptWait(options, promptDirectory);
    Discard(promptDirectory);
  }

  std::printf("\nresults\n");
  Report report;
  if (upgradeCase) {
    const double ratio = Median(ratios);
    const double volumeRatio = Median(volumeRatios);
    const double replaceRatio = Median(replaceRatios);
    const double scriptedRatio = Median(scriptedRatios);
    report.Line("upgrade / crash-safe replace, median", Format("%.2f", replaceRatio),
                Format("<= %.2f", kReplaceRatioTarget), replaceRatio <= kReplaceRatioTarget);
    report.Line("--yes run / crash-safe replace, median", Format("%.2f", scriptedRatio),
                Format("<= %.2f", kReplaceRatioTarget), scriptedRatio <= kReplaceRatioTarget);
    report.Line("upgrade / same-volume copy, median", Format("%.2f", volumeRatio),
                Format("<= %.2f", kVolumeRatioTarget), volumeRatio <= kVolumeRatioTarget);
    report.Line("upgrade / floor (six files), median", Format("%.2f", ratio));
    report.Line("upgrade, median", Format("%.3f s", Median(upgradeTimes)));
  }
  if (manyCase) {
    report.Line("many entries / same renames, median", Format("%.2f", manyRatio),
                Format("<= %.0f", kManyRatioTarget), manyRatio <= kManyRatioTarget);
  }
  if (upgradeCase) {
    const double spreadMiB = MiB(std::abs(peakFull - peakSmall));
    report.Line("floor, median", Format("%.3f s", Median(floorTimes)));
    report.Line("crash-safe replace, median", Format("%.3f s", Median(replaceTimes)));
    report.Line("--yes run, median", Format("%.3f s", Median(scriptedTimes)));
    report.Line("peak resident memory, 32767 records", Format("%.2f MiB", MiB(peakFull)),
                Format("<= %.0f MiB", kPeakTargetMiB), MiB(peakFull) <= kPeakTargetMiB);
    report.Line("peak resident memory, 1000 records", Format("%.2f MiB", MiB(peakSmall)));
    report.Line("difference between the two", Format("%.2f MiB", spreadMiB),
                Format("<= %.0f MiB", kPeakSpreadTargetMiB), spreadMiB <= kPeakSpreadTargetMiB);
  }
  if (promptCase) {
    report.Line("CPU at the question (whole run, 3 s wait)", Format("%.1f ms", idle.totalMs),
                Format("< %.0f ms", kIdleCpuTargetMs), idle.totalMs < kIdleCpuTargetMs);
    if (idle.waitingMs) report.Line("  of which during the 3 s wait", Format("%.2f ms", *idle.waitingMs));
  }
  if (pairsCase) {
    const std::pair<const char*, double PairTimes::*> modes[] = {{"keys", &PairTimes::keys},
                                                                 {"plan", &PairTimes::plan}};
    for (const auto& [mode, time] : modes) {
      const double few = pairs.few.*time;
      const double many = pairs.many.*time;
      const double ratio = many / few;
      const std::string name = std::string("pairs by ") + mode;
      report.Line(name + ", " + std::to_string(kFewPairs) + ", median", Format("%.3f s", few));
      report.Line(name + ", " + std::to_string(kManyPairs) + ", median", Format("%.3f s", many));
      report.Line(name + ", " + std::to_string(kManyPairs) + " / " + std::to_string(kFewPairs),
                  Format("%.2f", ratio), Format("<= %.0f", kPairScalingTarget), ratio <= kPairScalingTarget);
      if (ratio > kPairScalingTarget) {
        std::printf(
            "  MISSED: %d pairs (%s) took %.2f times as long as %d pairs; eight times the pairs may\n"
            "          take at most %.0f times as long\n",
            kManyPairs, mode, ratio, kFewPairs, kPairScalingTarget);
      }
    }
  }

  if (!options.keep) fs::remove_all(work);
  std::printf("\n%s\n", report.Missed() ? "TARGET MISSED" : "all targets met");
  return report.Missed() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Benchmark(argc, argv);
  } catch (const std::exception& error) {
    Fail(error.what());
  }
}
