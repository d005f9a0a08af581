#include "platform/keys.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "platform/end_run.h"
#include "platform/system_call.h"
#include "platform/terminal.h"

namespace quelbra {

namespace {

constexpr char kEscape = '\x1b';
// A lone Esc is told from the start of a sequence by what follows within this time.
constexpr int kEscapeWaitMilliseconds = 50;

struct EscapeKey {
  std::string_view sequence;  // after ESC, modifiers removed
  unsigned char scanCode;
};

constexpr std::array<EscapeKey, 40> kEscapeKeys = {{
    {"[A", 0x48},
    {"OA", 0x48},
    {"[B", 0x50},
    {"OB", 0x50},
    {"[C", 0x4D},
    {"OC", 0x4D},
    {"[D", 0x4B},
    {"OD", 0x4B},
    {"[H", 0x47},
    {"OH", 0x47},
    {"[1~", 0x47},
    {"[7~", 0x47},
    {"[F", 0x4F},
    {"OF", 0x4F},
    {"[4~", 0x4F},
    {"[8~", 0x4F},
    {"[2~", 0x52},
    {"[3~", 0x53},
    {"[5~", 0x49},
    {"[6~", 0x51},
    {"OP", 0x3B},
    {"OQ", 0x3C},
    {"OR", 0x3D},
    {"OS", 0x3E},
    {"[11~", 0x3B},
    {"[12~", 0x3C},
    {"[13~", 0x3D},
    {"[14~", 0x3E},
    {"[15~", 0x3F},
    {"[17~", 0x40},
    {"[18~", 0x41},
    {"[19~", 0x42},
    {"[20~", 0x43},
    {"[21~", 0x44},
    {"[23~", 0x85},
    {"[24~", 0x86},
    // F1 to F4 with modifiers come as ESC [ 1 ; m P to S.
    {"[P", 0x3B},
    {"[Q", 0x3C},
    {"[R", 0x3D},
    {"[S", 0x3E},
}};

// Bytes read but not yet handed out as keys.
std::string pending;
bool inputEnded = false;

// Reads what is waiting, up to the time-out (0: no wait, -1: until something comes).
void ReadInput(int timeoutMilliseconds) {
  if (inputEnded) return;
  pollfd input{STDIN_FILENO, POLLIN, 0};
  const int ready =
      SystemCall(SystemCallKind::Terminal, [&] { return poll(&input, 1, timeoutMilliseconds); });
  if (ready <= 0) return;
  std::array<char, 256> bytes{};
  // On a pipe, only what one key needs is taken, so the rest stays for whoever reads next.
  const std::size_t wanted = KeyboardIsTerminal() ? bytes.size() : 1;
  const auto got =
      SystemCall(SystemCallKind::Terminal, [&] { return read(STDIN_FILENO, bytes.data(), wanted); });
  if (got > 0) {
    pending.append(bytes.data(), static_cast<std::size_t>(got));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    inputEnded = true;
  }
}

std::string ExtendedKey(unsigned char scanCode) { return std::string(1, '\0') + static_cast<char>(scanCode); }

}  // namespace

DecodedKey DecodeEscapeSequence(std::string_view bytes, bool complete) {
  const DecodedKey loneEscape{std::string(1, kEscape), 1};
  if (bytes.size() < 2) return complete ? loneEscape : DecodedKey{};
  const char introducer = bytes[1];
  if (introducer != '[' && introducer != 'O') return loneEscape;
  // Parameters and intermediates, then one final byte.
  std::size_t end = 2;
  if (introducer == '[') {
    while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x20 &&
           static_cast<unsigned char>(bytes[end]) <= 0x3F) {
      ++end;
    }
  }
  if (end >= bytes.size()) return complete ? DecodedKey{std::string(1, kEscape), bytes.size()} : DecodedKey{};
  const char final = bytes[end];
  const std::size_t length = end + 1;
  // Modifier parameters (ESC [ 1 ; 5 A) are dropped: the key is the one without them.
  std::string_view parameters = bytes.substr(2, end - 2);
  parameters = parameters.substr(0, parameters.find(';'));
  std::string normalized(1, introducer);
  if (final == '~') {
    normalized.append(parameters);
  } else if (!parameters.empty() && parameters != "1") {
    return {std::string(1, kEscape), length};
  }
  normalized += final;
  for (const auto& entry : kEscapeKeys) {
    if (entry.sequence == normalized) return {ExtendedKey(entry.scanCode), length};
  }
  return {std::string(1, kEscape), length};
}

std::string PollKey() {
  ReadInput(0);
  if (pending.empty()) {
    if (inputEnded) EndRun(0);
    return {};
  }
  if (!KeyboardIsTerminal() || pending[0] != kEscape) {
    std::string key = pending.substr(0, 1);
    pending.erase(0, 1);
    return key;
  }
  DecodedKey decoded = DecodeEscapeSequence(pending, false);
  while (decoded.length == 0) {
    const auto before = pending.size();
    ReadInput(kEscapeWaitMilliseconds);
    decoded = DecodeEscapeSequence(pending, pending.size() == before);
  }
  pending.erase(0, decoded.length);
  return decoded.key;
}

void WaitForKeyboard() {
  if (pending.empty()) ReadInput(-1);
}

}  // namespace quelbra
