// The keyboard: one key press as the text the game's console gave for it.
#pragma once

#include <string>

namespace quelbra {

// The next key without waiting for one: the empty text when none is waiting, one character for
// an ordinary key, or a character of code 0 and the scan code for an extended key.
[[nodiscard]] std::string PollKey();

// Whether the input has ended with no key left: PollKey has none to give, ever.
[[nodiscard]] bool InputEnded();

// Blocks, costing no processor time, until PollKey may have a key (or the input has ended).
void WaitForKeyboard();

// Decodes the escape sequence that starts `bytes` (at its ESC): the key text and how many bytes
// it takes. Takes nothing while the sequence may still be incomplete, unless `complete`.
struct DecodedKey {
  std::string key;
  std::size_t length = 0;
};
[[nodiscard]] DecodedKey DecodeEscapeSequence(std::string_view bytes, bool complete);

}  // namespace quelbra
