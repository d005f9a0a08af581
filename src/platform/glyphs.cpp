/*
 * Makes text fit to show on a console or in a message, as UTF-8. A table gives each byte its code
 * page 437 glyph, and a strict UTF-8 check decides whether the bytes at a position form a
 * character. Console drawing, escaping and character stepping all rest on that check, so they
 * agree on where a character ends; key text skips it and is drawn byte by byte.
 */
#include <array>
#include <string>

#include "platform/code_page.h"
#include "platform/console.h"

namespace quelbra {

namespace {

// Code page 437 as the console draws it: the glyphs of the control bytes, ASCII, and the upper
// half.
constexpr std::array<char16_t, 256> kCodePage437 = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC,
    0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF,
    0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C,
    0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584,
    0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
    0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
    0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Three bytes are enough for a 16-bit code, and the table holds no surrogates. For example, 0x2665
// becomes E2 99 A5.
void AppendUtf8(std::string& out, char16_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

void AppendGlyph(std::string& out, unsigned char byte) { AppendUtf8(out, kCodePage437[byte]); }

// Plain char may be signed, so without the cast a byte from 0x80 up could compare as negative and
// would be a wrong table index.
unsigned char ByteAt(std::string_view text, std::size_t at) { return static_cast<unsigned char>(text[at]); }

// The length of the valid UTF-8 sequence at `at` (no overlong form, no surrogate, nothing
// beyond U+10FFFF), or 0 when the byte there starts none.
std::size_t ValidSequenceLength(std::string_view text, std::size_t at) {
  // The position must lie inside the text, as the lead byte is read before any check of the size.
  const unsigned char lead = ByteAt(text, at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the first continuation byte
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 followed by a byte below A0 would be an overlong form of a code below U+0800.
    if (lead == 0xE0) low = 0xA0;
    // ED followed by A0 or more would encode a surrogate, U+D800 to U+DFFF.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // F0 followed by a byte below 90 would be an overlong form of a code below U+10000.
    if (lead == 0xF0) low = 0x90;
    // F4 followed by 90 or more would pass U+10FFFF.
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence that the end of the text cuts off counts as invalid, and this keeps the reads below
  // in range.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = ByteAt(text, at + i);
    // Only the first continuation byte has the narrowed range; the later ones take all of 80 to
    // BF.
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

}  // namespace

char16_t CodePage437(unsigned char byte) { return kCodePage437[byte]; }

std::string ConsoleGlyphs(std::string_view text) {
  std::string drawn;
  // This is only a first estimate, as one control byte can grow to a glyph of three bytes.
  drawn.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char byte = ByteAt(text, i);
    // Line feeds and tabs are drawn as well and do not move the cursor: 0x0A comes out as U+25D9.
    if (byte < 0x20 || byte == 0x7F) {
      AppendGlyph(drawn, byte);
      ++i;
      continue;
    }
    const std::size_t length = ValidSequenceLength(text, i);
    if (length == 0) {
      // A byte of no character: a C1 control (0x80 to 0x9F) would drive an 8-bit terminal.
      if (byte <= 0x9F) {
        AppendGlyph(drawn, byte);
      } else {
        drawn += static_cast<char>(byte);
      }
      // Only one byte is passed over, so a valid character right after a stray byte is still
      // recognized.
      ++i;
    } else if (byte == 0xC2 && ByteAt(text, i + 1) <= 0x9F) {
      // U+0080 to U+009F, the C1 controls in UTF-8: drawn as the bytes of their codes.
      AppendGlyph(drawn, ByteAt(text, i + 1));
      // The check has already found both bytes present. C2 9B, for example, is drawn as the glyph
      // of 0x9B, the cent sign.
      i += 2;
    } else {
      drawn.append(text.substr(i, length));
      i += length;
    }
  }
  return drawn;
}

// Bytes are not read as UTF-8 here. The leading zero of an extended key is drawn as a space, so 00
// 48 shows as " H".
std::string KeyGlyphs(std::string_view key) {
  std::string drawn;
  for (const char c : key) AppendGlyph(drawn, static_cast<unsigned char>(c));
  return drawn;
}

// Each byte that starts no valid character becomes \x and two hex digits, 0xFF giving \xff. Valid
// characters are copied as they are, control characters and backslashes included.
std::string EscapedText(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string escaped;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = ValidSequenceLength(text, i);
    if (length == 0) {
      const unsigned char byte = ByteAt(text, i);
      escaped += "\\x";
      escaped += kHexDigits[byte >> 4];
      escaped += kHexDigits[byte & 15];
      ++i;
    } else {
      escaped.append(text.substr(i, length));
      i += length;
    }
  }
  return escaped;
}

// The result is never 0, so a loop that steps by it always moves on, over an invalid byte too.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
  const std::size_t length = ValidSequenceLength(text, at);
  return length == 0 ? 1 : length;
}

}  // namespace quelbra
