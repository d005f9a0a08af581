#include "platform/process.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/system_call.h"

namespace quelbra {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  // File names and arguments on this system are UTF-8 already.
  return std::vector<std::string>(argv, argv + argc);
}

std::string EnterDirectory(std::string_view path) {
  const std::string directory(path);
  if (SystemCall(SystemCallKind::Stat, [&] { return chdir(directory.c_str()); }) == 0) return {};
  return std::strerror(errno);
}

}  // namespace quelbra
