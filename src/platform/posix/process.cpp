#include "platform/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/error_numbers.h"
#include "platform/system_call.h"

namespace quelbra {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  // File names and arguments on this system are UTF-8 already.
  return std::vector<std::string>(argv, argv + argc);
}

std::optional<EnterFailure> EnterDirectory(std::string_view path) {
  const std::string directory(path);
  if (SystemCall(SystemCallKind::Stat, [&] { return chdir(directory.c_str()); }) == 0) return std::nullopt;
  const int error = errno;
  return EnterFailure{std::strerror(error), CauseOf(error)};
}

std::optional<std::string> CurrentDirectory() {
  std::string path(4096, '\0');
  for (;;) {
    if (SystemCall(SystemCallKind::Stat, [&] { return getcwd(path.data(), path.size()); }) != nullptr) {
      path.resize(std::char_traits<char>::length(path.c_str()));
      return path;
    }
    if (errno != ERANGE || path.size() > (1u << 20)) return std::nullopt;
    path.resize(path.size() * 2);
  }
}

void SecureStandardStreams() {
  // Descriptors are handed out lowest first, so a closed 0, 1 or 2 is filled by the null device
  // here, in order, and never by a record file, whose bytes console lines would then overwrite.
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (SystemCall(SystemCallKind::Terminal, [&] { return fcntl(stream, F_GETFD); }) != -1 ||
        errno != EBADF) {
      continue;
    }
    SystemCall(SystemCallKind::Terminal, [&] { return open("/dev/null", O_RDWR); });
  }
}

}  // namespace quelbra
