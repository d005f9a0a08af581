/*
 * Checks how a console key event becomes key text, and how names and directories are converted for
 * Win32 calls. The key cases form a table that one parameterised test feeds to KeyTextOf. The
 * remaining tests compare Narrow, Widen and LongPathOf with literal results, including malformed
 * input in both directions.
 */
#include "platform/windows/console_keys.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>

#include "platform/windows/win32.h"

namespace quelbra {
namespace {

struct KeyCase {
  const char* what;
  wchar_t character;
  unsigned virtualKey;
  unsigned scanCode;
  std::string text;
  // The test framework prints a parameter through this operator, so a failure names the key.
  friend std::ostream& operator<<(std::ostream& out, const KeyCase& c) { return out << c.what; }
};

class ConsoleKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ConsoleKeyTest, GivesTheKeyTextOfTheGamesConsole) {
  EXPECT_EQ(KeyTextOf(GetParam().character, GetParam().virtualKey, GetParam().scanCode), GetParam().text);
}

// Built by count: a "\0" literal would convert to an empty string and the prefix would be lost.
const std::string kExtended(1, '\0');

// An extended key gives a zero byte and a second byte. For Up that is scan code 0x48, the letter
// H; F11 and F12 differ, as 0x57 and 0x58 give 0x85 and 0x86.
INSTANTIATE_TEST_SUITE_P(Keys, ConsoleKeyTest,
                         ::testing::Values(KeyCase{"Y", L'Y', 'Y', 0x15, "Y"},
                                           KeyCase{"Enter", L'\r', VK_RETURN, 0x1C, "\r"},
                                           KeyCase{"Ctrl+C", L'\x03', 'C', 0x2E, "\x03"},
                                           KeyCase{"Esc", L'\x1b', VK_ESCAPE, 0x01, "\x1b"},
                                           KeyCase{"Up", 0, VK_UP, 0x48, kExtended + "H"},
                                           KeyCase{"F1", 0, VK_F1, 0x3B, kExtended + ";"},
                                           KeyCase{"Delete", 0, VK_DELETE, 0x53, kExtended + "S"},
                                           KeyCase{"F11", 0, VK_F11, 0x57, kExtended + "\x85"},
                                           KeyCase{"F12", 0, VK_F12, 0x58, kExtended + "\x86"},
                                           KeyCase{"e acute in code page 437", L'\u00e9', 0, 0x12, "\x82"},
                                           KeyCase{"box drawing in code page 437", L'\u2550', 0, 0, "\xcd"},
                                           KeyCase{"euro, not in code page 437", L'\u20ac', 0, 0x12, "?"},
                                           KeyCase{"Shift alone", 0, VK_SHIFT, 0x2A, ""},
                                           KeyCase{"Alt alone", 0, VK_MENU, 0x38, ""},
                                           KeyCase{"Caps Lock", 0, VK_CAPITAL, 0x3A, ""}));

TEST(Utf16, NamesConvertBothWaysAndBrokenUnitsBecomeReplacementCharacters) {
  EXPECT_EQ(Narrow(L"spells.new \u00e9\u2302"), "spells.new é⌂");
  // The surrogate pair joins into U+1F600. The literal is split because "\x80b" would read b as
  // another hex digit.
  EXPECT_EQ(Narrow(std::wstring{L'a', wchar_t(0xD83D), wchar_t(0xDE00), L'b'}),
            "a\xF0\x9F\x98\x80"
            "b");
  EXPECT_EQ(Narrow(std::wstring{L'a', wchar_t(0xD800), L'b'}),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(Narrow(std::wstring{wchar_t(0xDC00)}), "\xEF\xBF\xBD");
  EXPECT_EQ(Widen("é\xF0\x9F\x98\x80"), (std::wstring{L'\u00e9', wchar_t(0xD83D), wchar_t(0xDE00)}));
  // Each byte of the overlong C0 AF becomes its own U+FFFD, and decoding goes on after it.
  EXPECT_EQ(Widen("a\xff"
                  "b\xC0\xAF"),
            (std::wstring{L'a', wchar_t(0xFFFD), L'b', wchar_t(0xFFFD), wchar_t(0xFFFD)}));
}

TEST(LongPath, EveryFormOfDirectoryGetsTheLongPathPrefix) {
  EXPECT_EQ(LongPathOf(L"C:\\games"), L"\\\\?\\C:\\games\\");
  // A root already ends in a backslash and gets no second one.
  EXPECT_EQ(LongPathOf(L"C:\\"), L"\\\\?\\C:\\");
  EXPECT_EQ(LongPathOf(L"\\\\server\\share\\game"), L"\\\\?\\UNC\\server\\share\\game\\");
  EXPECT_EQ(LongPathOf(L"\\\\?\\D:\\game"), L"\\\\?\\D:\\game\\");
}

}  // namespace
}  // namespace quelbra
