// Another program that holds a file: opens it without sharing, says "held", and keeps it open
// until its standard input ends.
#include <windows.h>

#include "platform/windows/win32.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const HANDLE file = CreateFileW(quelbra::Widen(argv[1]).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD put = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &put, nullptr);
  char byte = 0;
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got != 0) {
  }
  CloseHandle(file);
  return 0;
}
