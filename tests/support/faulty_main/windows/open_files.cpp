// On Windows a handle still open on a file of the game shows as a sharing violation when the
// file is opened without sharing.
#include "support/faulty_main/open_files.h"

#include <windows.h>

#include <cstdlib>

#include "platform/windows/win32.h"

namespace quelbra::test {

const int kInputOutputError = ERROR_IO_DEVICE;

// Every file is closed at the start: nothing to note.
void NoteOpenFilesAtStart() {}

// The directory lock is a mutex, never a file.
OpenFiles FilesOpenedSinceStart() {
  OpenFiles files;
  std::string& open = files.open;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(FullPath("*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return files;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const std::string name = Narrow(found.cFileName);
    const HANDLE file = CreateFileW(FullPath(name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
    } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
      open += " " + name;
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return files;
}

std::FILE* OpenReport(const std::string& path) { return _wfopen(Widen(path).c_str(), L"wbN"); }

void DieAtOnce() {
  TerminateProcess(GetCurrentProcess(), 137);
  std::abort();
}

}  // namespace quelbra::test
