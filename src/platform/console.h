// The text console: 16 colours on a terminal, plain text anywhere else.
#pragma once

#include <string>
#include <string_view>

namespace quelbra {

// The colours of the console's palette that the program shows, by their palette numbers.
enum class Colour {
  Black = 0,
  Grey = 7,
  LightMagenta = 13,
  Yellow = 14,
  White = 15,
};

// The colours of the text that follows.
void SetTextColor(Colour foreground, Colour background);
// Text at the cursor; control bytes are drawn as the glyphs they have on the game's console.
void PutText(std::string_view text);
void PutLine(std::string_view text);
void ShowCursor();

// From here on the console writes nothing on standard output: no text, colour, cursor or reset;
// for a run whose standard output is data.
void MuteConsole();
// A line of data on standard output, its bytes as they are, with the platform's line end; a muted
// console writes it too.
void PutDataLine(std::string_view text);

// A line of plain text on standard error (usage errors), with the platform's line end.
void PutErrorLine(std::string_view text);

// Whether standard output is a terminal or a console (not a pipe or a file).
[[nodiscard]] bool ConsoleIsTerminal();

// Whether colours reach standard output: it is a terminal (one that names its type in TERM,
// other than `dumb`) or a Windows console, and NO_COLOR is unset or empty.
[[nodiscard]] bool ConsoleUsesColour();

// Whether a write to standard output failed. The run goes on without the text; its end reports
// the loss.
[[nodiscard]] bool OutputLost();
// The system's description of that first failure, or the empty text when none failed or the
// reader closed its pipe: stopping to read is the reader's choice (`quelbra --plan | head -1`).
[[nodiscard]] std::string LostOutputReason();

// Text as written: every control byte as its UTF-8 glyph, below 0x20, 0x7F and the C1 controls
// (bytes 0x80 to 0x9F that are no part of a UTF-8 character, and U+0080 to U+009F), so that
// nothing printed can drive the terminal. Other text passes unchanged.
[[nodiscard]] std::string ConsoleGlyphs(std::string_view text);

// A key's text as echoed: every byte as its code page 437 glyph in UTF-8.
[[nodiscard]] std::string KeyGlyphs(std::string_view key);

// Text that need not be UTF-8 (a command-line argument), with each byte of no UTF-8 character
// written as \xNN.
[[nodiscard]] std::string EscapedText(std::string_view text);

// The length of the UTF-8 character at `at`: 1 for a byte of no character.
[[nodiscard]] std::size_t CharacterLength(std::string_view text, std::size_t at);

}  // namespace quelbra
