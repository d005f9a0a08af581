// What the fault-test build needs of the platform it runs on: its input/output error, the files
// it holds open, and the report file.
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

}  // namespace quelbra::test
