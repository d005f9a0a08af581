// What the fault-test build needs of the platform it runs on: its input/output error, the files
// it holds open, the report file, and a death without any cleanup.
#pragma once

#include <cstdio>
#include <string>

namespace quelbra::test {

// The error that a failed call gets unless told otherwise (EIO, ERROR_IO_DEVICE).
extern const int kInputOutputError;

void NoteOpenFilesAtStart();
// The files open now that were not at the start, each after a space (empty: none); those that
// hold the directory lock apart.
struct OpenFiles {
  std::string open;
  std::string locked;
};
OpenFiles FilesOpenedSinceStart();

// Opens the report for writing, not inherited by other programs.
std::FILE* OpenReport(const std::string& path);

// Ends the process at once as a kill does (SIGKILL, or TerminateProcess): no destructor, no exit
// handler, nothing that the run holds in its own buffers written out.
[[noreturn]] void DieAtOnce();

}  // namespace quelbra::test
