// A test build of quelbra whose system-call seam can be told, through the environment, to fail
// the N-th call on the game's files with a chosen error of the platform (an errno value, or a
// Windows error code). The shipped program reads no setting.
//
//   QUELBRA_FAIL_AT=N         fail the N-th call on the game's files (console calls not counted)
//   QUELBRA_FAIL_ERRNO=E      with this error (default: the platform's input/output error)
//   QUELBRA_FAIL_KINDS=LETTERS  with QUELBRA_FAIL_AT, a lasting fault (a failing disk): every
//                             later call of these kinds fails too, with the same error
//   QUELBRA_KILL_AT=N         die at once, as if killed, before the N-th call on the game's files
//   QUELBRA_FAKE_TIMES=NAME=B,M,C;...  the system gives file NAME (as stored) these times, in
//                             seconds since 1970: born (- for none), modified, status changed
//   QUELBRA_FAIL_ALLOCATION_AT=N  fail the first allocation after the N-th call on the game's files
//   QUELBRA_COMMAND_AT=N      before the N-th call, run QUELBRA_COMMAND through the shell and wait
//                             for it: another program that changes the directory at that moment
//   QUELBRA_CALL_REPORT=PATH  at the end of the run, write to PATH:
//                               calls <number of calls on the game's files>
//                               kinds <one letter per call, in order>
//                               failed <letter of the failed call, or ->
//                               open <files open at the end that were not open at the start,
//                                     but for the directory lock>
//                               locked <those of them that hold the directory lock>
//
// Letters: o open, r read, w write, s sync, c close, t stat, m chmod, u chown, n rename,
// x remove, d read directory, k lock, h write-back hint, p look whether another program holds a
// file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/startup.h"
#include "platform/directory.h"
#include "platform/process.h"
#include "platform/system_call.h"
#include "support/faulty_main/open_files.h"

namespace {

long failAt = 0;
std::string failKinds;
long killAt = 0;
long failAllocationAt = 0;
bool failNextAllocation = false;
long commandAt = 0;
const char* command = nullptr;
int failErrno = quelbra::test::kInputOutputError;
long callCount = 0;
char failedKind = '-';
std::string kinds;
std::string reportPath;

char LetterOf(quelbra::SystemCallKind kind) {
  using enum quelbra::SystemCallKind;
  switch (kind) {
    case Open:
      return 'o';
    case Create:
      return 'a';
    case Read:
      return 'r';
    case Write:
      return 'w';
    case Sync:
      return 's';
    case Hint:
      return 'h';
    case Close:
      return 'c';
    case Stat:
      return 't';
    case Chmod:
      return 'm';
    case Chown:
      return 'u';
    case Rename:
      return 'n';
    case Remove:
      return 'x';
    case ReadDirectory:
      return 'd';
    case Lock:
      return 'k';
    case Probe:
      return 'p';
    case Terminal:
      break;
  }
  return '?';
}

int FailNthFileCall(quelbra::SystemCallKind kind) {
  if (kind == quelbra::SystemCallKind::Terminal) return 0;
  const char letter = LetterOf(kind);
  if (!reportPath.empty()) kinds += letter;
  if (++callCount == killAt) quelbra::test::DieAtOnce();
  if (callCount == failAllocationAt) failNextAllocation = true;
  if (callCount == commandAt && command != nullptr && std::system(command) != 0) {
    std::fprintf(stderr, "QUELBRA_COMMAND failed\n");
  }
  const bool lasting = failAt > 0 && callCount > failAt && failKinds.find(letter) != std::string::npos;
  if (callCount != failAt && !lasting) return 0;
  if (callCount == failAt) failedKind = letter;
  return failErrno;
}

struct FakeTimes {
  std::string name;
  std::optional<std::int64_t> born;
  std::int64_t modified = 0;
  std::int64_t statusChanged = 0;
};
std::vector<FakeTimes> fakeTimes;

std::vector<FakeTimes> ParseFakeTimes(const std::string& text) {
  std::vector<FakeTimes> all;
  std::istringstream entries(text);
  std::string entry;
  while (std::getline(entries, entry, ';')) {
    const auto equals = entry.find('=');
    if (equals == std::string::npos) continue;
    FakeTimes times{entry.substr(0, equals), std::nullopt, 0, 0};
    std::istringstream values(entry.substr(equals + 1));
    std::string born;
    char comma = 0;
    std::getline(values, born, ',');
    if (born != "-") times.born = std::stoll(born);
    values >> times.modified >> comma >> times.statusChanged;
    all.push_back(times);
  }
  return all;
}

void FakeTimesOf(const std::string& name, quelbra::FileTimes& times) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  for (const FakeTimes& fake : fakeTimes) {
    if (fake.name != name) continue;
    times.born = fake.born ? std::optional(*fake.born * kSecond) : std::nullopt;
    times.modified = fake.modified * kSecond;
    times.statusChanged = fake.statusChanged * kSecond;
  }
}

// Runs from std::exit, which every end of the run goes through, after the error trap has
// closed the record files.
void WriteReport() {
  const quelbra::test::OpenFiles files = quelbra::test::FilesOpenedSinceStart();
  std::FILE* report = quelbra::test::OpenReport(reportPath);
  if (report == nullptr) return;
  std::fprintf(report, "calls %ld\nkinds %s\nfailed %c\nopen%s\nlocked%s\n", callCount, kinds.c_str(),
               failedKind, files.open.c_str(), files.locked.c_str());
  std::fclose(report);
}

}  // namespace

// Every allocation of the program, the standard library's included, comes here.
void* operator new(std::size_t size) {
  if (failNextAllocation) {
    failNextAllocation = false;
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

int main(int argc, char** argv) {
  if (const char* at = std::getenv("QUELBRA_FAIL_AT")) failAt = std::strtol(at, nullptr, 10);
  if (const char* at = std::getenv("QUELBRA_KILL_AT")) killAt = std::strtol(at, nullptr, 10);
  if (const char* at = std::getenv("QUELBRA_FAIL_ALLOCATION_AT"))
    failAllocationAt = std::strtol(at, nullptr, 10);
  if (const char* at = std::getenv("QUELBRA_COMMAND_AT")) commandAt = std::strtol(at, nullptr, 10);
  command = std::getenv("QUELBRA_COMMAND");
  if (const char* letters = std::getenv("QUELBRA_FAIL_KINDS")) failKinds = letters;
  if (const char* error = std::getenv("QUELBRA_FAIL_ERRNO"))
    failErrno = static_cast<int>(std::strtol(error, nullptr, 10));
  if (const char* path = std::getenv("QUELBRA_CALL_REPORT")) {
    reportPath = path;
    quelbra::test::NoteOpenFilesAtStart();
    std::atexit(&WriteReport);
  }
  if (const char* times = std::getenv("QUELBRA_FAKE_TIMES")) {
    fakeTimes = ParseFakeTimes(times);
    quelbra::SetTimesHook(&FakeTimesOf);
  }
  quelbra::SetFaultHook(&FailNthFileCall);
  quelbra::RunQuelbra(quelbra::ProgramArguments(argc, argv));
}
