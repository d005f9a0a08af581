#include "platform/console.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/console_colour.h"
#include "platform/system_call.h"

namespace quelbra {

namespace {

// SGR foreground codes of the palette; the background code is 10 more.
constexpr std::array<int, 16> kForegroundCodes = {30, 34, 32, 36, 31, 35, 33, 37,
                                                  90, 94, 92, 96, 91, 95, 93, 97};

constexpr int kNoColour = -1;
// The colours last set, as foreground + 16 * background, for the handlers that give the terminal
// back and take it again.
std::atomic<int> colourInForce{kNoColour};

// Whether standard output is data, which the console leaves alone.
std::atomic<bool> consoleMuted{false};

// Whether the text last written on standard output ended without a line end.
std::atomic<bool> lineOpen{false};

// The first failure of a write to standard output (an errno value), or 0.
std::atomic<int> lostOutputError{0};

// What standard output takes: escape sequences only on a terminal, none on a dumb one; colours
// only where the terminal names its type and NO_COLOR asks for none.
struct OutputKind {
  bool isTerminal = false;
  bool sequences = false;
  bool colours = false;
};

const char* Environment(const char* name) {
  return SystemCall(SystemCallKind::Terminal, [&] { return std::getenv(name); });
}

const OutputKind& Output() {
  static const OutputKind kind = [] {
    OutputKind output;
    output.isTerminal = isatty(STDOUT_FILENO) == 1;
    const char* term = Environment("TERM");
    const char* noColour = Environment("NO_COLOR");
    output.sequences = output.isTerminal && (term == nullptr || std::strcmp(term, "dumb") != 0);
    output.colours =
        output.sequences && term != nullptr && *term != '\0' && (noColour == nullptr || *noColour == '\0');
    return output;
  }();
  return kind;
}

// The console never fails the program: a closed or broken output loses the text, and the end of
// the run reports the first loss.
void WriteAll(std::string_view bytes, int stream = STDOUT_FILENO) {
  while (!bytes.empty()) {
    const auto put =
        SystemCall(SystemCallKind::Terminal, [&] { return write(stream, bytes.data(), bytes.size()); });
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      int expected = 0;
      if (stream == STDOUT_FILENO) lostOutputError.compare_exchange_strong(expected, put < 0 ? errno : EIO);
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

// Appends the decimal digits of a small number, without allocating (for signal handlers).
char* AppendNumber(char* at, int number) {
  if (number >= 100) *at++ = static_cast<char>('0' + number / 100);
  if (number >= 10) *at++ = static_cast<char>('0' + number / 10 % 10);
  *at++ = static_cast<char>('0' + number % 10);
  return at;
}

}  // namespace

bool ConsoleIsTerminal() { return Output().isTerminal; }

bool ConsoleUsesColour() { return Output().colours && !consoleMuted.load(); }

void MuteConsole() { consoleMuted = true; }

void PutDataLine(std::string_view text) { WriteAll(std::string(text) + "\n"); }

void SetTextColor(Colour foreground, Colour background) {
  if (!ConsoleUsesColour()) return;
  const auto palette = [](Colour colour) { return static_cast<int>(colour) & 15; };
  colourInForce = palette(foreground) | palette(background) << 4;
  const auto code = [&](Colour colour) {
    return kForegroundCodes[static_cast<std::size_t>(palette(colour))];
  };
  WriteAll("\x1b[" + std::to_string(code(foreground)) + ";" + std::to_string(code(background) + 10) + "m");
}

void RewriteColourInForce() {
  const int colour = colourInForce.load();
  if (colour == kNoColour) return;
  std::array<char, 16> sequence{};
  char* end = sequence.data();
  *end++ = '\x1b';
  *end++ = '[';
  end = AppendNumber(end, kForegroundCodes[static_cast<std::size_t>(colour & 15)]);
  *end++ = ';';
  end = AppendNumber(end, kForegroundCodes[static_cast<std::size_t>(colour >> 4)] + 10);
  *end++ = 'm';
  [[maybe_unused]] const auto ignored =
      write(STDOUT_FILENO, sequence.data(), static_cast<std::size_t>(end - sequence.data()));
}

void PutText(std::string_view text) {
  if (consoleMuted.load() || text.empty()) return;
  WriteAll(ConsoleGlyphs(text));
  lineOpen = true;
}

void PutLine(std::string_view text) {
  if (consoleMuted.load()) return;
  WriteAll(ConsoleGlyphs(text) + "\n");
  lineOpen = false;
}

void EndOpenLine() {
  if (!lineOpen.exchange(false)) return;
  [[maybe_unused]] const auto ignored = write(STDOUT_FILENO, "\n", 1);
}

void PutErrorLine(std::string_view text) { WriteAll(ConsoleGlyphs(text) + "\n", STDERR_FILENO); }

void ShowCursor() {
  if (Output().sequences && !consoleMuted.load()) WriteAll("\x1b[?25h");
}

bool OutputLost() { return lostOutputError.load() != 0; }

std::string LostOutputReason() {
  const int error = lostOutputError.load();
  return error == 0 || error == EPIPE ? std::string() : std::strerror(error);
}

}  // namespace quelbra
