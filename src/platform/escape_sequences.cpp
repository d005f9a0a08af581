/*
 * Turns the terminal escape sequence at the start of the input into key text and the number of
 * bytes it takes. The decoder finds where the sequence ends, strips its modifiers and looks the
 * rest up in a table of scan codes; a sequence it does not know becomes a plain Esc. A length of 0
 * asks the caller for more bytes, which cannot happen once `complete` is set.
 */
#include <array>
#include <string>
#include <string_view>

#include "platform/keys.h"

namespace quelbra {

namespace {

constexpr char kEscape = '\x1b';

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

// The zero byte is built by count, as a string made from the literal "\0" would be empty.
std::string ExtendedKey(unsigned char scanCode) { return std::string(1, '\0') + static_cast<char>(scanCode); }

}  // namespace

DecodedKey DecodeEscapeSequence(std::string_view bytes, bool complete) {
  const DecodedKey loneEscape{std::string(1, kEscape), 1};
  if (bytes.size() < 2) return complete ? loneEscape : DecodedKey{};
  const char introducer = bytes[1];
  // Only the ESC is taken, so the byte after it stays for the next key.
  if (introducer != '[' && introducer != 'O') return loneEscape;
  // Parameters and intermediates, then one final byte.
  std::size_t end = 2;
  if (introducer == '[') {
    while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x20 &&
           static_cast<unsigned char>(bytes[end]) <= 0x3F) {
      ++end;
    }
  }
  // A sequence cut short is taken whole as one Esc, so its remaining bytes are not read as typed
  // characters.
  if (end >= bytes.size()) return complete ? DecodedKey{std::string(1, kEscape), bytes.size()} : DecodedKey{};
  const char final = bytes[end];
  const std::size_t length = end + 1;
  // Modifier parameters (ESC [ 1 ; 5 A) are dropped: the key is the one without them.
  std::string_view parameters = bytes.substr(2, end - 2);
  // ESC [ 1 ; 5 A leaves "1" here, normalizes to "[A" and gives scan code 0x48 with length 6.
  parameters = parameters.substr(0, parameters.find(';'));
  std::string normalized(1, introducer);
  // Before '~' the number tells the key, so it is kept: "[3;5~" becomes "[3~".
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

}  // namespace quelbra
