/*
 * Checks how a terminal's escape sequences are decoded into key texts, and how many bytes each one
 * uses up. A table covers input after which nothing more comes; a separate test covers sequences
 * cut short, where the decoder's second argument decides between waiting and giving up.
 */
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quelbra {
namespace {

// The zero byte is made by count, because a literal "\0" would be read as an empty C string and
// lost.
std::string Extended(char scanCode) { return std::string(1, '\0') + scanCode; }

struct SequenceCase {
  std::string bytes;
  std::string key;
  std::size_t length;
  // Names the case in a failure's output, with ESC for the unprintable byte. The first byte is
  // skipped as already printed, so bytes must not be empty.
  friend std::ostream& operator<<(std::ostream& out, const SequenceCase& c) {
    out << "ESC";
    for (const char b : c.bytes.substr(1))
      out << ' ' << (b == '\x1b' ? std::string("ESC") : std::string(1, b));
    return out;
  }
};

class EscapeSequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(EscapeSequenceTest, DecodesToTheKeyTextAndConsumesTheWholeSequence) {
  const auto decoded = DecodeEscapeSequence(GetParam().bytes, true);
  EXPECT_EQ(decoded.key, GetParam().key);
  EXPECT_EQ(decoded.length, GetParam().length);
}

// The length can be less than the input: of the four bytes ESC [ D y only three are taken. A hex
// escape swallows the hex digits that follow it, so a new row must not put one straight after
// \x1b.
INSTANTIATE_TEST_SUITE_P(
    Keys, EscapeSequenceTest,
    ::testing::Values(SequenceCase{"\x1b[A", Extended('H'), 3}, SequenceCase{"\x1bOA", Extended('H'), 3},
                      SequenceCase{"\x1b[Dy", Extended('K'), 3},    // the key after it stays
                      SequenceCase{"\x1b[1;5A", Extended('H'), 6},  // modifiers dropped
                      SequenceCase{"\x1b[7~", Extended('G'), 4}, SequenceCase{"\x1bOF", Extended('O'), 3},
                      SequenceCase{"\x1b[3;2~", Extended('S'), 6}, SequenceCase{"\x1b[6~", Extended('Q'), 4},
                      SequenceCase{"\x1bOP", Extended(';'), 3}, SequenceCase{"\x1b[15~", Extended('?'), 5},
                      SequenceCase{"\x1b[21~", Extended('D'), 5},
                      SequenceCase{"\x1b[24~", Extended('\x86'), 5},
                      SequenceCase{"\x1b[1;2P", Extended(';'), 6},
                      // Unknown sequences are Esc, and take their whole sequence with them.
                      SequenceCase{"\x1b[99~1", "\x1b", 5}, SequenceCase{"\x1b[2J", "\x1b", 4},
                      SequenceCase{"\x1bOz", "\x1b", 3},
                      // Esc before anything else is Esc alone.
                      SequenceCase{"\x1b", "\x1b", 1}, SequenceCase{"\x1by", "\x1b", 1},
                      SequenceCase{"\x1b\x1b[A", "\x1b", 1}));

// Length 0 means that nothing is consumed and the caller should try again with more bytes. Once
// nothing more came, all four bytes of the cut sequence go as one Esc, so that its 1 and ; are not
// taken for typed keys.
TEST(EscapeSequence, AnIncompleteSequenceWaitsForMoreUnlessNothingMoreCame) {
  EXPECT_EQ(DecodeEscapeSequence("\x1b", false).length, 0u);
  EXPECT_EQ(DecodeEscapeSequence("\x1b[1;", false).length, 0u);
  const auto cut = DecodeEscapeSequence("\x1b[1;", true);
  EXPECT_EQ(cut.key, "\x1b");
  EXPECT_EQ(cut.length, 4u);
}

}  // namespace
}  // namespace quelbra
