#include <array>
#include <string>

#include "platform/console.h"

namespace quelbra {

namespace {

constexpr std::array<const char*, 32> kControlGlyphs = {" ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙",
                                                        "♂", "♀", "♪", "♫", "☼", "►", "◄", "↕", "‼", "¶", "§",
                                                        "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};
constexpr const char* kDeleteGlyph = "⌂";

}  // namespace

std::string ConsoleGlyphs(std::string_view text) {
  std::string drawn;
  drawn.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) {
      drawn += kControlGlyphs[byte];
    } else if (byte == 0x7F) {
      drawn += kDeleteGlyph;
    } else {
      drawn += c;
    }
  }
  return drawn;
}

}  // namespace quelbra
