// Per-record steps of all converters, run on byte buffers and checked against byte maps of the new
// record: which old bytes land where, and which new bytes are constants.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "convert/creatures.h"
#include "convert/rooms.h"
#include "convert/spells.h"
#include "convert/treasure.h"
#include "convert/users.h"

namespace quelbra {
namespace {

using Bytes = std::vector<unsigned char>;
using ByteView = std::span<const unsigned char>;

// Runs a step on raw bytes as the frame does, but with the new record prefilled with `prefill`
// instead of zeros, so that a byte the step forgets to set shows up.
template <class Old, class New>
Bytes ApplyStep(void (*step)(const Old&, New&), ByteView oldBytes, unsigned char prefill) {
  // The copy below takes sizeof(Old) bytes whatever length is given, so the view must hold exactly
  // one old record. The check has to be an EXPECT, as the fatal ASSERT form needs a function that
  // returns void.
  EXPECT_EQ(oldBytes.size(), sizeof(Old));
  Old oldRecord;
  New newRecord;
  std::memcpy(&oldRecord, oldBytes.data(), sizeof oldRecord);
  // A -1 that the step forgot would still look right over 0xFF but not over 0x00, so it takes both
  // prefills to catch an unset byte of either value.
  std::memset(&newRecord, prefill, sizeof newRecord);
  step(oldRecord, newRecord);
  Bytes newBytes(sizeof newRecord);
  std::memcpy(newBytes.data(), &newRecord, sizeof newRecord);
  return newBytes;
}

using StepOnBytes = Bytes (*)(ByteView oldBytes, unsigned char prefill);

// Chains the two steps as byte buffers: 1104 bytes become 1106 and then 1112. Both get the same
// prefill, so a byte that the first step leaves unset and the second copies still shows in the
// final comparison.
Bytes UserStepsV44ToV47(ByteView oldBytes, unsigned char prefill) {
  const Bytes v45 = ApplyStep(ConvertUserRecordV44ToV45, oldBytes, prefill);
  return ApplyStep(ConvertUserRecordV45ToV47, v45, prefill);
}

// One stretch of the new record, in ascending order; together they must tile the new record.
struct Segment {
  enum class Kind { kCopy, kMinusOne, kRealOfInt16 };
  Kind kind;
  std::size_t newOffset;
  std::size_t oldOffset;
  // Counted in the new record. For kRealOfInt16 it is 4, though only two old bytes are read.
  std::size_t length;
};
Segment Copy(std::size_t newOffset, std::size_t oldOffset, std::size_t length) {
  return {Segment::Kind::kCopy, newOffset, oldOffset, length};
}
Segment MinusOne(std::size_t newOffset) { return {Segment::Kind::kMinusOne, newOffset, 0, 2}; }
// With (992, 992), old bytes 992 and 993 fill new bytes 992 to 995, so whatever follows moves two
// bytes on: old 994 lands at 996.
Segment RealOfInt16(std::size_t newOffset, std::size_t oldOffset) {
  return {Segment::Kind::kRealOfInt16, newOffset, oldOffset, 4};
}

struct ValueField {
  std::size_t oldOffset;
  std::size_t width;  // 4 or 8
};

// The lengths are stated by hand and so pin the struct sizes: the buffer made with oldLength is
// checked against sizeof(Old), and newLength against the size of what the step returns.
struct StepCase {
  std::string name;
  StepOnBytes run;
  std::size_t oldLength;
  std::size_t newLength;
  std::vector<Segment> map;
  // Old fields that must come through bit for bit whatever they hold (4- and 8-byte values, reals).
  std::vector<ValueField> valueFields;
};
void PrintTo(const StepCase& stepCase, std::ostream* out) { *out << stepCase.name; }

std::vector<ValueField> RoomDwords() {
  std::vector<ValueField> fields;
  for (std::size_t i = 0; i < 12; ++i) fields.push_back({2 + 4 * i, 4});
  return fields;
}

// qword1..qword4, dword1 of the v4.4a user record.
const std::vector<ValueField> kUserV44Values = {{996, 8}, {1004, 8}, {1028, 8}, {1042, 8}, {1052, 4}};

// Old bytes that a map leaves out are the dropped ones. For UserV45ToV47 the new lengths add up to
// 72 + 3 * (246 + 2) + 296 = 1112, and the old ones, without the three int4, to 1106. The value
// offsets of that case are those of the v4.4a record plus 2, since real1 is two bytes longer than
// int2; real1 itself stays at 992.
const std::vector<StepCase>& StepCases() {
  static const std::vector<StepCase> cases = {
      {"Spell",
       [](ByteView o, unsigned char p) { return ApplyStep(ConvertSpellRecord, o, p); },
       258,
       216,
       {Copy(0, 0, 216)},  // block1 (old 216..257) dropped
       {{114, 4}}},        // dword1
      {"Treasure",
       [](ByteView o, unsigned char p) { return ApplyStep(ConvertTreasureRecord, o, p); },
       150,
       140,
       {Copy(0, 0, 86),     // head: text1, text2, int1..int13
        Copy(86, 96, 54)},  // tail: int14..int40; block1 (old 86..95) dropped
       {}},
      {"Creature",
       [](ByteView o, unsigned char p) { return ApplyStep(ConvertCreatureRecord, o, p); },
       186,
       144,
       {Copy(0, 0, 144)},              // block1 (old 144..185) dropped
       {{70, 8}, {78, 8}, {108, 4}}},  // qword1, qword2, dword1
      {"Room",
       [](ByteView o, unsigned char p) { return ApplyStep(ConvertRoomRecord, o, p); },
       978,
       980,
       {Copy(0, 0, 978), MinusOne(978)},  // int6 appended
       RoomDwords()},
      {"UserV44ToV45",
       [](ByteView o, unsigned char p) { return ApplyStep(ConvertUserRecordV44ToV45, o, p); },
       1104,
       1106,
       {Copy(0, 0, 992),        // head, entries1, middle
        RealOfInt16(992, 992),  // real1 from int2
        Copy(996, 994, 110)},   // tail
       kUserV44Values},
      {"UserV45ToV47",
       [](ByteView o, unsigned char p) { return ApplyStep(ConvertUserRecordV45ToV47, o, p); },
       1106,
       1112,
       {Copy(0, 0, 72),                      // head
        Copy(72, 72, 246), MinusOne(318),    // entry 1, its new int4
        Copy(320, 318, 246), MinusOne(566),  // entry 2
        Copy(568, 564, 246), MinusOne(814),  // entry 3
        Copy(816, 810, 296)},                // middle, real1, tail
       // real1, qword1..qword4, dword1
       {{992, 4}, {998, 8}, {1006, 8}, {1030, 8}, {1044, 8}, {1054, 4}}},
      {"UserV44ToV47",
       UserStepsV44ToV47,
       1104,
       1112,
       {Copy(0, 0, 72),                      // head
        Copy(72, 72, 246), MinusOne(318),    // entry 1, its new int4
        Copy(320, 318, 246), MinusOne(566),  // entry 2
        Copy(568, 564, 246), MinusOne(814),  // entry 3
        Copy(816, 810, 182),                 // middle
        RealOfInt16(998, 992),               // real1 from int2
        Copy(1002, 994, 110)},               // tail
       kUserV44Values},
  };
  return cases;
}

// Low byte first. The way through uint16_t and int16_t brings back the sign: 0x00, 0x80 gives
// 0x8000, which is -32768. A float holds every 16-bit integer exactly, so no rounding enters the
// comparison.
float RealOfInt16Bytes(unsigned char low, unsigned char high) {
  return static_cast<float>(static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8))));
}

// Builds the expected record from the map alone, without the converters' structs, so that a wrong
// field order or padding in a struct cannot hide on both sides of the comparison.
Bytes ExpectedNewRecord(const StepCase& stepCase, ByteView oldBytes) {
  Bytes expected(stepCase.newLength);
  std::size_t covered = 0;
  for (const Segment& segment : stepCase.map) {
    // Segments have to join up exactly; a gap would otherwise be compared as the zeros that the
    // buffer starts with.
    EXPECT_EQ(segment.newOffset, covered) << "map of " << stepCase.name << " has a gap or overlap";
    switch (segment.kind) {
      case Segment::Kind::kCopy:
        std::memcpy(&expected[segment.newOffset], &oldBytes[segment.oldOffset], segment.length);
        break;
      case Segment::Kind::kMinusOne:
        expected[segment.newOffset] = expected[segment.newOffset + 1] = 0xFF;
        break;
      case Segment::Kind::kRealOfInt16: {
        // Taken apart from the lowest byte up, so the expected bytes are little-endian on any
        // host: 100 is 0x42C80000 and gives 00 00 C8 42.
        auto bits = std::bit_cast<std::uint32_t>(
            RealOfInt16Bytes(oldBytes[segment.oldOffset], oldBytes[segment.oldOffset + 1]));
        for (std::size_t i = 0; i < 4; ++i, bits >>= 8) {
          expected[segment.newOffset + i] = static_cast<unsigned char>(bits);
        }
        break;
      }
    }
    covered = segment.newOffset + segment.length;
  }
  // The loop sees gaps only in front of a segment, so the end needs its own check.
  EXPECT_EQ(covered, stepCase.newLength) << "map of " << stepCase.name << " does not reach the end";
  return expected;
}

// Names the new-record offsets that differ, rather than printing two whole records.
testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected) {
  if (actual.size() != expected.size()) {
    return testing::AssertionFailure() << "length " << actual.size() << ", expected " << expected.size();
  }
  std::size_t differing = 0;
  auto failure = testing::AssertionFailure();
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] == expected[i]) continue;
    // Details stop after eight bytes while the count goes on: with 20 wrong bytes, eight are named
    // and the message ends in the full number.
    if (++differing <= 8) {
      failure << "byte " << i << " is " << int{actual[i]} << ", expected " << int{expected[i]} << "; ";
    }
  }
  if (differing == 0) return testing::AssertionSuccess();
  return failure << differing << " bytes differ";
}

// The standard fixes the output of mt19937 for a given seed, so a failing case repeats with the
// same bytes on any platform. One draw gives one byte, its lowest eight bits.
Bytes RandomBytes(std::size_t length, unsigned seed) {
  std::mt19937 engine(seed);
  Bytes bytes(length);
  for (auto& byte : bytes) byte = static_cast<unsigned char>(engine());
  return bytes;
}

struct OldPattern {
  std::string name;
  Bytes (*make)(std::size_t length);
};

const std::vector<OldPattern>& OldPatterns() {
  static const std::vector<OldPattern> patterns = {
      {"AllZero", [](std::size_t length) { return Bytes(length, 0x00); }},
      // Text-like bytes with trailing spaces and zero bytes, which must not be trimmed or filled.
      {"SpacesAndZeros",
       [](std::size_t length) {
         // A shift by a multiple of four would leave this pattern looking the same, and in the
         // all-zero one no shift shows at all; the random patterns cover those.
         const std::array<unsigned char, 4> cycle = {'a', ' ', ' ', 0x00};
         Bytes bytes(length);
         for (std::size_t i = 0; i < length; ++i) bytes[i] = cycle[i % cycle.size()];
         return bytes;
       }},
      {"Random1", [](std::size_t length) { return RandomBytes(length, 1); }},
      {"Random2", [](std::size_t length) { return RandomBytes(length, 2); }},
      {"Random3", [](std::size_t length) { return RandomBytes(length, 3); }},
  };
  return patterns;
}
void PrintTo(const OldPattern& pattern, std::ostream* out) { *out << pattern.name; }

class RecordStepMapTest : public testing::TestWithParam<std::tuple<StepCase, OldPattern, unsigned char>> {};

TEST_P(RecordStepMapTest, NewRecordFollowsByteMap) {
  const auto& [stepCase, pattern, prefill] = GetParam();
  const Bytes oldBytes = pattern.make(stepCase.oldLength);
  EXPECT_TRUE(SameBytes(stepCase.run(oldBytes, prefill), ExpectedNewRecord(stepCase, oldBytes)));
}

INSTANTIATE_TEST_SUITE_P(AllSteps, RecordStepMapTest,
                         testing::Combine(testing::ValuesIn(StepCases()), testing::ValuesIn(OldPatterns()),
                                          testing::Values<unsigned char>(0x00, 0xFF)),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // wants names that differ, for example Room_Random2_FilledNew; new
                           // cases and patterns must keep to that.
                           return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name +
                                  (std::get<2>(info.param) == 0 ? "_ZeroedNew" : "_FilledNew");
                         });

// Bit patterns that a pass through a floating-point register could change.
struct ValuePattern {
  std::string name;
  std::uint32_t bits4;
  std::uint64_t bits8;
};
// A signalling NaN loaded as a float into an x87 register comes back quiet, 0x7F800001 as
// 0x7FC00001, and a flush-to-zero mode turns the denormal into 0. Comparing as numbers would not
// do, as a NaN equals nothing and -0 equals 0, hence raw bits.
const ValuePattern kValuePatterns[] = {
    {"SignallingNan", 0x7F800001u, 0x7FF0000000000001u},
    {"NegativeQuietNanWithPayload", 0xFFC00001u, 0xFFF8000000000001u},
    {"PlusInfinity", 0x7F800000u, 0x7FF0000000000000u},
    {"MinusInfinity", 0xFF800000u, 0xFFF0000000000000u},
    {"SmallestDenormal", 0x00000001u, 0x0000000000000001u},
    {"MinusZero", 0x80000000u, 0x8000000000000000u},
};

TEST(RecordStepValueTest, ValueFieldsComeThroughBitForBit) {
  for (const StepCase& stepCase : StepCases()) {
    for (const ValuePattern& pattern : kValuePatterns) {
      Bytes oldBytes = RandomBytes(stepCase.oldLength, 7);
      for (const ValueField& field : stepCase.valueFields) {
        std::uint64_t bits = field.width == 4 ? pattern.bits4 : pattern.bits8;
        for (std::size_t i = 0; i < field.width; ++i, bits >>= 8) {
          oldBytes[field.oldOffset + i] = static_cast<unsigned char>(bits);
        }
      }
      EXPECT_TRUE(SameBytes(stepCase.run(oldBytes, 0x00), ExpectedNewRecord(stepCase, oldBytes)))
          << stepCase.name << " with " << pattern.name;
    }
  }
}

struct RealCase {
  std::array<unsigned char, 2> int2;  // v4.4a bytes 992, 993
  std::array<unsigned char, 4> real1;
};
// Written out as literals, so that they check the conversion without RealOfInt16Bytes. Both ends
// of the 16-bit range are here, and -1 would come out as 65535 if the sign were lost.
const RealCase kRealCases[] = {
    {{0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}},  // 0
    {{0x01, 0x00}, {0x00, 0x00, 0x80, 0x3F}},  // 1
    {{0x64, 0x00}, {0x00, 0x00, 0xC8, 0x42}},  // 100
    {{0xFF, 0xFF}, {0x00, 0x00, 0x80, 0xBF}},  // -1
    {{0xFF, 0x7F}, {0x00, 0xFE, 0xFF, 0x46}},  // 32767
    {{0x00, 0x80}, {0x00, 0x00, 0x00, 0xC7}},  // -32768
};
void PrintTo(const RealCase& realCase, std::ostream* out) {
  *out << RealOfInt16Bytes(realCase.int2[0], realCase.int2[1]);
}

class UserInt2ToRealTest : public testing::TestWithParam<RealCase> {};

TEST_P(UserInt2ToRealTest, Int2BecomesRealWithSameNumber) {
  Bytes oldBytes = RandomBytes(1104, 11);
  oldBytes[992] = GetParam().int2[0];
  oldBytes[993] = GetParam().int2[1];

  const Bytes v45 = ApplyStep(ConvertUserRecordV44ToV45, oldBytes, 0x00);
  EXPECT_EQ(Bytes(v45.begin() + 992, v45.begin() + 996),
            Bytes(GetParam().real1.begin(), GetParam().real1.end()));

  // The second step carries real1 as bytes to offset 998.
  const Bytes v47 = ApplyStep(ConvertUserRecordV45ToV47, v45, 0x00);
  // 998 is 992 plus the three two-byte int4 fields that the second step puts in ahead of it.
  EXPECT_EQ(Bytes(v47.begin() + 998, v47.begin() + 1002),
            Bytes(GetParam().real1.begin(), GetParam().real1.end()));
}

INSTANTIATE_TEST_SUITE_P(Table, UserInt2ToRealTest, testing::ValuesIn(kRealCases));

}  // namespace
}  // namespace quelbra
