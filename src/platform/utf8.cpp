/*
 * Decoding takes two steps: DecodeUtf8Form checks the bit patterns of the bytes, then DecodeUtf8
 * refuses codes by their value. Length 0 carries a failure through both, and IsUtf8 steps by the
 * lengths, so it must stop at 0 or it would never advance.
 */
#include "platform/utf8.h"

namespace quelbra {

Utf8Sequence DecodeUtf8Form(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // `at` must lie inside the text, as this byte is read before any check of the size.
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  Utf8Sequence sequence;
  if ((lead & 0xE0) == 0xC0) {
    sequence = {static_cast<char32_t>(lead & 0x1F), 2};
  } else if ((lead & 0xF0) == 0xE0) {
    sequence = {static_cast<char32_t>(lead & 0x0F), 3};
  } else if ((lead & 0xF8) == 0xF0) {
    sequence = {static_cast<char32_t>(lead & 0x07), 4};
  } else {
    return {};
  }
  // A sequence cut short by the end of the text is refused here, before the loop reads its bytes.
  if (at + sequence.length > text.size()) return {};
  for (std::size_t i = 1; i < sequence.length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {};
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    sequence.code = (sequence.code << 6) | (byte(at + i) & 0x3F);
  }
  return sequence;
}

Utf8Sequence DecodeUtf8(std::string_view text, std::size_t at) {
  const Utf8Sequence sequence = DecodeUtf8Form(text, at);
  // The smallest code that needs this length; C0 80 spells 0 in two bytes and falls below 0x80.
  const char32_t least = sequence.length == 2 ? 0x80 : sequence.length == 3 ? 0x800 : 0x10000;
  if (sequence.length > 1 && (sequence.code < least || sequence.code > 0x10FFFF ||
                              (sequence.code >= 0xD800 && sequence.code <= 0xDFFF))) {
    return {};
  }
  return sequence;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = DecodeUtf8(text, at).length;
    if (length == 0) return false;
    at += length;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    // For 0xE9 the upper bits give C3 and the low six give A9.
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace quelbra
