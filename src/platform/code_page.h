// Code page 437, the character set of the game's console (inside the platform layer only).
#pragma once

namespace quelbra {

// The character that the game's console draws for the byte, control bytes included (code 0 is
// drawn as a space).
[[nodiscard]] char16_t CodePage437(unsigned char byte);

}  // namespace quelbra
