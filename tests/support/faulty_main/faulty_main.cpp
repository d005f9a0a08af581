// A test build of quelbra whose system-call seam can be told, through the environment, to fail
// the N-th call on the game's files with a chosen error of the platform (an errno value, or a
// Windows error code). The shipped program reads no setting.
//
//   QUELBRA_FAIL_AT=N         fail the N-th call on the game's files (console calls not counted)
//   QUELBRA_FAIL_ERRNO=E      with this error (default: the platform's input/output error)
//   QUELBRA_KILL_AT=N         die at once, as if killed, before the N-th call on the game's files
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
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/startup.h"
#include "platform/process.h"
#include "platform/system_call.h"
#include "support/faulty_main/open_files.h"

namespace {

long failAt = 0;
long killAt = 0;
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
  if (callCount == commandAt && command != nullptr && std::system(command) != 0) {
    std::fprintf(stderr, "QUELBRA_COMMAND failed\n");
  }
  if (callCount != failAt) return 0;
  failedKind = letter;
  return failErrno;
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

int main(int argc, char** argv) {
  if (const char* at = std::getenv("QUELBRA_FAIL_AT")) failAt = std::strtol(at, nullptr, 10);
  if (const char* at = std::getenv("QUELBRA_KILL_AT")) killAt = std::strtol(at, nullptr, 10);
  if (const char* at = std::getenv("QUELBRA_COMMAND_AT")) commandAt = std::strtol(at, nullptr, 10);
  command = std::getenv("QUELBRA_COMMAND");
  if (const char* error = std::getenv("QUELBRA_FAIL_ERRNO"))
    failErrno = static_cast<int>(std::strtol(error, nullptr, 10));
  if (const char* path = std::getenv("QUELBRA_CALL_REPORT")) {
    reportPath = path;
    quelbra::test::NoteOpenFilesAtStart();
    std::atexit(&WriteReport);
  }
  quelbra::SetFaultHook(&FailNthFileCall);
  quelbra::RunQuelbra(quelbra::ProgramArguments(argc, argv));
}
