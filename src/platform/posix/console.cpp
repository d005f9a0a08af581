#include "platform/console.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "platform/system_call.h"

namespace quelbra {

namespace {

// SGR foreground codes of the palette; the background code is 10 more.
constexpr std::array<int, 16> kForegroundCodes = {30, 34, 32, 36, 31, 35, 33, 37,
                                                  90, 94, 92, 96, 91, 95, 93, 97};

// The console never fails the program: a closed or broken output loses the text only.
void WriteAll(std::string_view bytes, int stream = STDOUT_FILENO) {
  while (!bytes.empty()) {
    const auto put =
        SystemCall(SystemCallKind::Terminal, [&] { return write(stream, bytes.data(), bytes.size()); });
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace

bool ConsoleIsTerminal() {
  static const bool isTerminal = isatty(STDOUT_FILENO) == 1;
  return isTerminal;
}

void SetTextColor(int foreground, int background) {
  if (!ConsoleIsTerminal()) return;
  const auto code = [](int palette) { return kForegroundCodes[static_cast<std::size_t>(palette & 15)]; };
  WriteAll("\x1b[" + std::to_string(code(foreground)) + ";" + std::to_string(code(background) + 10) + "m");
}

void PutText(std::string_view text) { WriteAll(ConsoleGlyphs(text)); }

void PutLine(std::string_view text) { WriteAll(ConsoleGlyphs(text) + "\n"); }

void PutErrorLine(std::string_view text) { WriteAll(ConsoleGlyphs(text) + "\n", STDERR_FILENO); }

void ShowCursor() {
  if (ConsoleIsTerminal()) WriteAll("\x1b[?25h");
}

}  // namespace quelbra
