// The key text of one key-down event of the Windows console, as the game's console gave it.
#pragma once

#include <string>

namespace quelbra {

// A key with a character gives that character (beyond ASCII its code page 437 byte, or `?`
// where that code page has none); a key without one gives code 0 and the scan code, which is
// the DOS scan code; a modifier alone (Shift, Ctrl, Alt, Caps Lock, Num Lock, Scroll Lock)
// gives the empty text.
[[nodiscard]] std::string KeyTextOf(wchar_t character, unsigned virtualKey, unsigned scanCode);

}  // namespace quelbra
