/*
 * Runs the UTF-8 functions over one table of byte sequences that lie at the edges of the encoding.
 * The first test decodes each entry and encodes the accepted ones back, so both directions must
 * agree on the bytes. The second asks of the same entries whether a whole text is valid. The last
 * calls the looser decoder, which checks the shape of the bytes but not whether their value is
 * allowed.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace quelbra {
namespace {

struct Sequence {
  const char* bytes;
  char32_t code;
  std::size_t length;  // 0: no character
};

// The edges of the rule: the shortest form of each length, the surrogates and U+10FFFF.
constexpr Sequence kSequences[] = {
    {"A", 0x41, 1},
    {"\xc2\x80", 0x80, 2},
    {"\xdf\xbf", 0x7FF, 2},
    {"\xe0\xa0\x80", 0x800, 3},
    {"\xed\x9f\xbf", 0xD7FF, 3},
    {"\xee\x80\x80", 0xE000, 3},
    {"\xef\xbf\xbf", 0xFFFF, 3},
    {"\xf0\x90\x80\x80", 0x10000, 4},
    {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
    {"\x80", 0, 0},                  // a continuation byte alone
    {"\xc1\x81", 0, 0},              // overlong A
    {"\xe0\x9f\xbf", 0, 0},          // overlong U+07FF
    {"\xf0\x8f\xbf\xbf", 0, 0},      // overlong U+FFFF
    {"\xed\xa0\x80", 0, 0},          // U+D800
    {"\xed\xbf\xbf", 0, 0},          // U+DFFF
    {"\xf4\x90\x80\x80", 0, 0},      // U+110000
    {"\xf8\x88\x80\x80\x80", 0, 0},  // five bytes
    {"\xe2\x82", 0, 0},              // cut short
    {"\xe2\x41\x82", 0, 0},          // not continued
};

TEST(Utf8, DecodesOnlyTheShortestFormOfACodePointThatIsNoSurrogate) {
  for (const Sequence& sequence : kSequences) {
    const Utf8Sequence decoded = DecodeUtf8(sequence.bytes, 0);
    EXPECT_EQ(decoded.length, sequence.length) << sequence.bytes;
    if (sequence.length != 0) {
      EXPECT_EQ(decoded.code, sequence.code) << sequence.bytes;
      std::string encoded;
      AppendUtf8(encoded, decoded.code);
      EXPECT_EQ(encoded, sequence.bytes);
    }
  }
}

TEST(Utf8, ATextIsUtf8OnlyWhenEveryCharacterInItIs) {
  for (const Sequence& sequence : kSequences) {
    const std::string bytes = sequence.bytes;
    EXPECT_EQ(IsUtf8(bytes), sequence.length != 0) << bytes;
    // The ASCII neighbours put the sequence inside a text; a cut one such as E2 82 must not take
    // the following '.' as its third byte.
    EXPECT_EQ(IsUtf8("spells" + bytes + ".dat"), sequence.length != 0) << bytes;
  }
  EXPECT_TRUE(IsUtf8(""));
  // The length is given because the literal alone would end at its zero byte, leaving "a".
  EXPECT_TRUE(IsUtf8(std::string("a\0b", 3)));
  EXPECT_FALSE(IsUtf8("\xc3\xa9\xc3"));  // the last character cut short
}

TEST(Utf8, TheFormAloneAlsoSpellsWhatIsNoCharacter) {
  // C1 81 carries the bits 00001 and 000001, which make 0x41.
  EXPECT_EQ(DecodeUtf8Form("\xc1\x81", 0).code, U'A');
  EXPECT_EQ(DecodeUtf8Form("\xed\xa0\x80", 0).code, 0xD800u);
  EXPECT_EQ(DecodeUtf8Form("\xf4\x90\x80\x80", 0).code, 0x110000u);
  EXPECT_EQ(DecodeUtf8Form("\xf4\x90\x80\x80", 0).length, 4u);
  EXPECT_EQ(DecodeUtf8Form("\xe2\x82", 0).length, 0u);
  EXPECT_EQ(DecodeUtf8Form("\xe2\x41\x82", 0).length, 0u);
  // Decoding starts at offset 1: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
  EXPECT_EQ(DecodeUtf8Form("x\xc3\xa9", 1).code, 0xE9u);
}

}  // namespace
}  // namespace quelbra
