#include "platform/console.h"

#include <gtest/gtest.h>

namespace quelbra {
namespace {

TEST(ConsoleGlyphs, ControlBytesAreDrawnAsTheirGlyphsAndTheRestPassesUnchanged) {
  EXPECT_EQ(ConsoleGlyphs(std::string("\x03", 1)), "♥");
  EXPECT_EQ(ConsoleGlyphs(std::string("\0H", 2)), " H");
  EXPECT_EQ(ConsoleGlyphs("\r\n\t\x1b[31m"), "♪◙○←[31m");
  EXPECT_EQ(ConsoleGlyphs("\x01\x1f\x7f"), "☺▼⌂");
  EXPECT_EQ(ConsoleGlyphs("spells.new é \xff"), "spells.new é \xff");
}

}  // namespace
}  // namespace quelbra
