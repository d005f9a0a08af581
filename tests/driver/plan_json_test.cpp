#include "driver/plan_json.h"

#include <gtest/gtest.h>

#include <string>

namespace quelbra {
namespace {

using Json = nlohmann::ordered_json;

// What a name gives, as the line shows it: every line pure printable ASCII.
struct NameCase {
  const char* title;
  std::string name;
  std::string shown;
};

void PrintTo(const NameCase& row, std::ostream* out) { *out << row.title; }

const NameCase kNames[] = {
    {"Plain", "spells.dat", R"("spells.dat")"},
    {"Space", "my spells.dat", R"("my spells.dat")"},
    {"Quotes", R"("it's".dat)", R"("\"it's\".dat")"},
    {"Backslash", R"(a\b.new)", R"("a\\b.new")"},
    {"LineEndAndEscape", "a\nb\x1b[31m.new", R"("a\nb\u001b[31m.new")"},
    {"Nul", std::string("a\0b", 3), R"("a\u0000b")"},
    {"Del", "a\x7f.dat", R"("a\u007f.dat")"},
    {"C1AsACharacter",
     "a\xc2\x9b"
     "31m",
     R"("a\u009b31m")"},
    {"Accented", "\xc3\xa9t\xc3\xa9.dat", R"("\u00e9t\u00e9.dat")"},
    {"BeyondTheBasicPlane", "\xf0\x9f\x90\x89", R"("\ud83d\udc09")"},
    // No UTF-8: the bytes themselves.
    {"C1AsAByte", "a\x9b", "[97,155]"},
    {"Latin1", "caf\xe9.dat", "[99,97,102,233,46,100,97,116]"},
    {"Overlong", "\xc1\x81", "[193,129]"},
    {"Surrogate", "\xed\xa0\x80", "[237,160,128]"},
    {"CutShort", "\xc3", "[195]"},
    {"Empty", "", R"("")"},
};

class JsonNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(JsonNames, AreTextWhereTheyAreUtf8AndBytesElse) {
  const NameCase& row = GetParam();

  const std::string line = JsonLine(Json{{"name", JsonName(row.name)}});

  EXPECT_EQ(line, R"({"name":)" + row.shown + "}");
  for (const char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << static_cast<int>(c);
  // The line gives the name back, byte for byte.
  const Json name = Json::parse(line).at("name");
  std::string bytes;
  if (name.is_string()) {
    bytes = name.get<std::string>();
  } else {
    for (const Json& byte : name) bytes += static_cast<char>(byte.get<int>());
  }
  EXPECT_EQ(bytes, row.name);
}

INSTANTIATE_TEST_SUITE_P(Names, JsonNames, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.title); });

// The reason for JsonName: the library refuses a string that is no UTF-8, so such a name taken
// as a string would end the program with an exception instead of its object.
TEST(JsonLine, ThrowsOnAStringThatIsNoUtf8) {
  for (const char* name : {"a\x9b", "caf\xe9", "\xc3", "\xed\xa0\x80"}) {
    EXPECT_THROW(JsonLine(Json{{"name", name}}), Json::type_error) << name;
    EXPECT_NO_THROW(JsonLine(Json{{"name", JsonName(name)}})) << name;
  }
}

TEST(JsonLine, KeepsTheKeysInTheirOrderOnOneLine) {
  Json object;
  object["format"] = 1;
  object["directory"] = {{"given", "."}, {"resolved", "/srv/game"}};
  object["stop"] = nullptr;
  object["status"] = 0;

  EXPECT_EQ(JsonLine(object),
            R"({"format":1,"directory":{"given":".","resolved":"/srv/game"},"stop":null,"status":0})");
}

}  // namespace
}  // namespace quelbra
