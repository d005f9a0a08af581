/*
 * Checks how raw bytes become text that a terminal can show without obeying it. ConsoleGlyphs
 * draws control bytes as code page glyphs and leaves other text as it is; KeyGlyphs translates
 * byte by byte and knows no UTF-8; EscapedText keeps whole characters and spells out bytes that
 * form none. CharacterLength gives the step from one character to the next. The tests share no
 * state.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

namespace quelbra {
namespace {

TEST(ConsoleGlyphs, ControlBytesAreDrawnAsTheirGlyphsAndTheRestPassesUnchanged) {
  EXPECT_EQ(ConsoleGlyphs(std::string("\x03", 1)), "♥");
  // The length is given because a C string would end at the NUL; the NUL is drawn as a space.
  EXPECT_EQ(ConsoleGlyphs(std::string("\0H", 2)), " H");
  // Once ESC is drawn as an arrow, [31m is plain text and no longer sets a colour.
  EXPECT_EQ(ConsoleGlyphs("\r\n\t\x1b[31m"), "♪◙○←[31m");
  EXPECT_EQ(ConsoleGlyphs("\x01\x1f\x7f"), "☺▼⌂");
  EXPECT_EQ(ConsoleGlyphs("spells.new é \xff"), "spells.new é \xff");
}

struct GlyphCase {
  // Also the suffix of the test's name, so it must be unique in the table and hold no spaces.
  const char* what;
  std::string text;
  std::string drawn;
};

void PrintTo(const GlyphCase& row, std::ostream* out) { *out << row.what; }

class C1Controls : public ::testing::TestWithParam<GlyphCase> {};

// In the cut euro sign E2 82 no whole character begins at E2, which passes alone; 82 then counts
// as a C1 byte and is drawn as é. In the whole E2 82 AC the same 82 stays text.
TEST_P(C1Controls, AreDrawnAsTheGlyphsOfTheirBytes) {
  EXPECT_EQ(ConsoleGlyphs(GetParam().text), GetParam().drawn);
}

// A C1 control drives a terminal as ESC and its second byte do (0x9B is CSI, ESC [).
INSTANTIATE_TEST_SUITE_P(Text, C1Controls,
                         ::testing::Values(GlyphCase{"CsiByte",
                                                     "a\x9b"
                                                     "31mb",
                                                     "a¢31mb"},
                                           GlyphCase{"CsiInUtf8",
                                                     "a\xc2\x9b"
                                                     "31mb",
                                                     "a¢31mb"},
                                           GlyphCase{"FirstAndLastBytes", "\x80\x9f", "Çƒ"},
                                           GlyphCase{"FirstAndLastInUtf8", "\xc2\x80\xc2\x9f", "Çƒ"},
                                           // The next code after them, and characters whose later bytes lie
                                           // in 0x80 to 0x9F, are text.
                                           GlyphCase{"NoBreakSpaceIsText", "\xc2\xa0", "\xc2\xa0"},
                                           GlyphCase{"EuroSignIsText", "\xe2\x82\xac", "€"},
                                           GlyphCase{"CutCharacter", "\xe2\x82",
                                                     "\xe2"
                                                     "é"},
                                           GlyphCase{"OverlongCsi", "\xe0\x82\x9b",
                                                     "\xe0"
                                                     "é¢"},
                                           GlyphCase{"StrayContinuationAfterACharacter", "é\x9b", "é¢"}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(KeyGlyphs, EveryByteIsItsCodePageGlyph) {
  EXPECT_EQ(KeyGlyphs("Y"), "Y");
  EXPECT_EQ(KeyGlyphs(std::string("\0H", 2)), " H");
  EXPECT_EQ(KeyGlyphs("\r"), "♪");
  EXPECT_EQ(KeyGlyphs("\x82"), "é");
  EXPECT_EQ(KeyGlyphs("\x9b"), "¢");
  // This byte could begin a UTF-8 character, but here it is a glyph of its own.
  EXPECT_EQ(KeyGlyphs("\xc3"), "├");
  EXPECT_EQ(KeyGlyphs("\xff"), "\u00a0");
}

TEST(EscapedText, BytesOfNoCharacterAreEscapedAndCharactersStayWhole) {
  EXPECT_EQ(EscapedText("game"), "game");
  EXPECT_EQ(EscapedText("\xff"), "\\xff");
  // E9 announces three bytes, but j cannot continue it, so E9 is escaped alone; C3 A0 is a whole
  // à.
  EXPECT_EQ(EscapedText("d\xe9j\xc3\xa0"), "d\\xe9jà");
  EXPECT_EQ(EscapedText("\xe2\x82"), "\\xe2\\x82");
  EXPECT_EQ(EscapedText("\xed\xa0\x80"), "\\xed\\xa0\\x80");           // a surrogate's code
  EXPECT_EQ(EscapedText("\xf4\x90\x80\x80"), "\\xf4\\x90\\x80\\x80");  // beyond U+10FFFF
  EXPECT_EQ(EscapedText("\xf0\x9f\x98\x80"), "\xf0\x9f\x98\x80");
}

TEST(CharacterLength, IsTheWholeCharacterOrOneByte) {
  // The characters begin at offsets 0, 1, 3 and 6; the lone lead byte at 10 counts as one, so a
  // step never passes the end.
  const std::string text = "yé€\xf0\x9f\x98\x80\xc3";
  EXPECT_EQ(CharacterLength(text, 0), 1u);
  EXPECT_EQ(CharacterLength(text, 1), 2u);
  EXPECT_EQ(CharacterLength(text, 3), 3u);
  EXPECT_EQ(CharacterLength(text, 6), 4u);
  EXPECT_EQ(CharacterLength(text, 10), 1u);
  EXPECT_EQ(CharacterLength(text, 2), 1u);  // inside é
}

}  // namespace
}  // namespace quelbra
