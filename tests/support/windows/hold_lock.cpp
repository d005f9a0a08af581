// Another run in its working directory: takes the directory's lock as the program does, says
// "held", and keeps it until its standard input ends.
#include <windows.h>

#include "platform/directory.h"
#include "platform/windows/win32.h"

int main() {
  if (quelbra::LockDirectory() != quelbra::DirectoryLock::Held) return 1;
  DWORD put = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &put, nullptr);
  char byte = 0;
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got != 0) {
  }
  return 0;
}
