// Another program that holds a file: opens it without sharing (or, given `shared`, sharing
// reading and writing with others, as a game does), says "held", and keeps it open until its
// standard input ends.
#include <windows.h>

#include <string_view>

#include "platform/windows/win32.h"

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 3 && std::string_view(argv[2]) == "shared")) return 2;
  const DWORD share = argc == 3 ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
  const HANDLE file = CreateFileW(quelbra::Widen(argv[1]).c_str(), GENERIC_READ | GENERIC_WRITE, share,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
