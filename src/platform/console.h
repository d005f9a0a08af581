// The text console: 16 colours on a terminal, plain text anywhere else.
#pragma once

#include <string>
#include <string_view>

namespace quelbra {

// Palette numbers 0 to 15 for the text that follows.
void SetTextColor(int foreground, int background);
// Text at the cursor; control bytes are drawn as the glyphs they have on the game's console.
void PutText(std::string_view text);
void PutLine(std::string_view text);
void ShowCursor();

// A line of plain text on standard error (usage errors), with the platform's line end.
void PutErrorLine(std::string_view text);

// Whether standard output is a terminal (escape sequences are written only then).
bool ConsoleIsTerminal();

// The text as written: every byte below 0x20 and 0x7F as its UTF-8 glyph.
std::string ConsoleGlyphs(std::string_view text);

}  // namespace quelbra
