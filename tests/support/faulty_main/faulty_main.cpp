// A test build of quelbra whose system-call seam can be told, through the environment, to fail
// the N-th call on the game's files with a chosen errno. The shipped program reads no setting.
//
//   QUELBRA_FAIL_AT=N         fail the N-th call on the game's files (console calls not counted)
//   QUELBRA_FAIL_ERRNO=E      with this errno (default EIO)
//   QUELBRA_CALL_REPORT=PATH  at the end of the run, write to PATH:
//                               calls <number of calls on the game's files>
//                               kinds <one letter per call, in order>
//                               failed <letter of the failed call, or ->
//                               open <descriptors open at the end that were not open at the start,
//                                     but for the directory lock>
//                               locked <those of them that hold a lock: the directory lock>
//
// Letters: o open, r read, w write, s sync, c close, t stat, m chmod, u chown, n rename,
// x remove, d read directory, k lock, h write-back hint.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "driver/startup.h"
#include "platform/process.h"
#include "platform/system_call.h"

namespace {

long failAt = 0;
int failErrno = EIO;
long callCount = 0;
char failedKind = '-';
std::string kinds;
std::string reportPath;
std::set<int> descriptorsAtStart;

char LetterOf(quelbra::SystemCallKind kind) {
  using enum quelbra::SystemCallKind;
  switch (kind) {
    case Open:
      return 'o';
    case Read:
      return 'r';
    case Write:
      return 'w';
    case Sync:
      return 's';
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
    case Hint:
      return 'h';
    case Terminal:
      break;
  }
  return '?';
}

int FailNthFileCall(quelbra::SystemCallKind kind) {
  if (kind == quelbra::SystemCallKind::Terminal) return 0;
  const char letter = LetterOf(kind);
  if (!reportPath.empty()) kinds += letter;
  if (++callCount != failAt) return 0;
  failedKind = letter;
  return failErrno;
}

std::set<int> OpenDescriptors() {
  std::set<int> descriptors;
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return descriptors;
  const int own = dirfd(directory);
  while (const dirent* entry = readdir(directory)) {
    char* end = nullptr;
    const long descriptor = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0' && descriptor != own)
      descriptors.insert(static_cast<int>(descriptor));
  }
  closedir(directory);
  return descriptors;
}

// Whether the descriptor holds a lock (the directory lock, kept until the process ends).
bool HoldsLock(int descriptor) {
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(descriptor));
  std::string line;
  while (std::getline(info, line)) {
    if (line.starts_with("lock:")) return true;
  }
  return false;
}

// Runs from std::exit, which every end of the run goes through, after the error trap has
// closed the record files.
void WriteReport() {
  std::string open, locked;
  for (const int descriptor : OpenDescriptors()) {
    if (descriptorsAtStart.count(descriptor) != 0) continue;
    (HoldsLock(descriptor) ? locked : open).append(" ").append(std::to_string(descriptor));
  }
  std::FILE* report = std::fopen(reportPath.c_str(), "we");
  if (report == nullptr) return;
  std::fprintf(report, "calls %ld\nkinds %s\nfailed %c\nopen%s\nlocked%s\n", callCount, kinds.c_str(),
               failedKind, open.c_str(), locked.c_str());
  std::fclose(report);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* at = std::getenv("QUELBRA_FAIL_AT")) failAt = std::strtol(at, nullptr, 10);
  if (const char* error = std::getenv("QUELBRA_FAIL_ERRNO"))
    failErrno = static_cast<int>(std::strtol(error, nullptr, 10));
  if (const char* path = std::getenv("QUELBRA_CALL_REPORT")) {
    reportPath = path;
    descriptorsAtStart = OpenDescriptors();
    std::atexit(&WriteReport);
  }
  quelbra::SetFaultHook(&FailNthFileCall);
  quelbra::RunQuelbra(quelbra::ProgramArguments(argc, argv));
}
