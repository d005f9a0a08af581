/*
 * Converts names between UTF-8 and UTF-16 and builds absolute paths from names in the current
 * directory. FullPath reads that directory, LongPathOf gives it the `\\?\` prefix and a closing
 * backslash, and Widen supplies the name. Input that cannot be decoded becomes U+FFFD in either
 * direction, so bad text raises no error but does not survive a round trip.
 */
#include <windows.h>

#include <vector>

#include "platform/system_call.h"
#include "platform/windows/win32.h"

namespace quelbra {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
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

void AppendUtf16(std::wstring& out, char32_t code) {
  if (code < 0x10000) {
    out += static_cast<wchar_t>(code);
  } else {
    // The 20 bits left are split into two halves of ten: U+1F600 leaves 0xF600, which gives the
    // pair D83D DE00.
    code -= 0x10000;
    out += static_cast<wchar_t>(0xD800 | (code >> 10));
    out += static_cast<wchar_t>(0xDC00 | (code & 0x3FF));
  }
}

// The code point of the UTF-8 sequence at `at`, and how many bytes it takes; a byte that
// starts no valid sequence (overlong forms and surrogates included) takes one byte.
std::pair<char32_t, std::size_t> DecodeUtf8(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t code = 0;
  // The smallest code that needs this many bytes: C0 80 decodes to 0, below 0x80, and so is
  // refused as overlong.
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return {kReplacement, 1};
  }
  // Checked before the loop, which would otherwise read past the end of a truncated sequence.
  if (at + length > text.size()) return {kReplacement, 1};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {kReplacement, 1};
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {kReplacement, 1};
  return {code, length};
}

}  // namespace

std::wstring Widen(std::string_view utf8) {
  std::wstring wide;
  // Enough for any input: no sequence yields more UTF-16 units than it has bytes.
  wide.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const auto [code, length] = DecodeUtf8(utf8, at);
    AppendUtf16(wide, code);
    at += length;
  }
  return wide;
}

std::string Narrow(std::wstring_view utf16) {
  std::string narrow;
  narrow.reserve(utf16.size());
  for (std::size_t at = 0; at < utf16.size(); ++at) {
    const char32_t unit = static_cast<char16_t>(utf16[at]);
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < utf16.size()) {
      const char32_t low = static_cast<char16_t>(utf16[at + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // The inverse of the split in AppendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which
        // is U+1F600.
        AppendUtf8(narrow, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++at;
        continue;
      }
    }
    AppendUtf8(narrow, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
  }
  return narrow;
}

std::wstring LongPathOf(std::wstring_view directory) {
  std::wstring path;
  if (directory.starts_with(L"\\\\?\\")) {
    path = directory;
  } else if (directory.starts_with(L"\\\\")) {
    // A share drops its two leading backslashes: `\\server\share` becomes `\\?\UNC\server\share`.
    path = L"\\\\?\\UNC\\" + std::wstring(directory.substr(2));
  } else {
    path = L"\\\\?\\" + std::wstring(directory);
  }
  if (!path.ends_with(L'\\')) path += L'\\';
  return path;
}

std::wstring FullPath(std::string_view name) {
  std::vector<wchar_t> directory(MAX_PATH);
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data());
    // On success the length leaves out the terminating null, so it is below the buffer size; a
    // buffer too small gets the size needed instead, and the loop asks again.
    if (length < directory.size()) {
      return LongPathOf(std::wstring_view(directory.data(), length)) + Widen(name);
    }
    directory.resize(length + 1);
  }
}

}  // namespace quelbra
