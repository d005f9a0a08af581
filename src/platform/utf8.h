// UTF-8, as every part of the platform layer reads and writes it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quelbra {

struct Utf8Sequence {
  char32_t code = 0;
  std::size_t length = 0;  // 0: no sequence starts there
};

// The character at `at`: a code point up to U+10FFFF that is no surrogate, in its shortest form.
// Anything else is no character, and gives length 0.
[[nodiscard]] Utf8Sequence DecodeUtf8(std::string_view text, std::size_t at);

// A lead byte and its continuation bytes, whatever they spell: also the overlong forms, the
// surrogates and the code points above U+10FFFF that DecodeUtf8 refuses.
[[nodiscard]] Utf8Sequence DecodeUtf8Form(std::string_view text, std::size_t at);

// Whether the whole text is characters that DecodeUtf8 takes.
bool IsUtf8(std::string_view text);

// The shortest form of `code`.
void AppendUtf8(std::string& out, char32_t code);

}  // namespace quelbra
