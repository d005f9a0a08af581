#include "platform/keys.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "platform/system_call.h"
#include "platform/terminal.h"

namespace quelbra {

namespace {

constexpr char kEscape = '\x1b';
// A lone Esc is told from the start of a sequence by what follows within this time.
constexpr int kEscapeWaitMilliseconds = 50;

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

}  // namespace

std::string PollKey() {
  // Nothing is read ahead of the key handed out: on a pipe the next byte belongs to whoever
  // reads after this run.
  if (pending.empty()) ReadInput(0);
  if (pending.empty()) return {};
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

bool InputEnded() { return inputEnded && pending.empty(); }

void WaitForKeyboard() {
  if (pending.empty()) ReadInput(-1);
}

}  // namespace quelbra
