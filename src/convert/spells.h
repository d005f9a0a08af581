// Spell records of spells.dat. v4.7a keeps the first 216 bytes of the v4.4a record and drops the rest.
#pragma once

#include <cstddef>
#include <type_traits>

#include "records/fields.h"

namespace quelbra {

// The fields of both layouts.
struct SpellFields {
  // The 30-byte and 80-byte texts come first, which puts int1 at offset 110.
  FixedText<30> text1;
  FixedText<80> text2;
  Int16 int1;
  Int16 int2;
  // Starts at 114, after two 16-bit fields, and so is not aligned to 4 bytes.
  Value4 dword1;
  Int16 int3;
  Int16 int4;
  Int16 int5;
  FixedText<80> text3;
  FieldArray<Int16, 5> ints1;
  Int16 int6;
};
// The sum without padding: 124 bytes up to text3, 80 for it, 10 for ints1 and 2 for int6.
static_assert(sizeof(SpellFields) == 216);
static_assert(alignof(SpellFields) == 1);
static_assert(std::is_trivially_copyable_v<SpellFields>);
static_assert(std::is_standard_layout_v<SpellFields>);
// Guards the order of the fields, which the size check cannot see.
static_assert(offsetof(SpellFields, text1) == 0);
static_assert(offsetof(SpellFields, text2) == 30);
static_assert(offsetof(SpellFields, int1) == 110);
static_assert(offsetof(SpellFields, int2) == 112);
static_assert(offsetof(SpellFields, dword1) == 114);
static_assert(offsetof(SpellFields, int3) == 118);
static_assert(offsetof(SpellFields, int4) == 120);
static_assert(offsetof(SpellFields, int5) == 122);
static_assert(offsetof(SpellFields, text3) == 124);
static_assert(offsetof(SpellFields, ints1) == 204);
static_assert(offsetof(SpellFields, int6) == 214);

struct SpellRecordV44 {
  SpellFields common;
  // Bytes 216 to 257 of the old record; the conversion leaves them unread.
  Block<42> block1;
};
// 216 shared bytes plus the 42 of block1.
static_assert(sizeof(SpellRecordV44) == 258);
static_assert(alignof(SpellRecordV44) == 1);
static_assert(std::is_trivially_copyable_v<SpellRecordV44>);
static_assert(std::is_standard_layout_v<SpellRecordV44>);
static_assert(offsetof(SpellRecordV44, common) == 0);
static_assert(offsetof(SpellRecordV44, block1) == 216);

// With common as its only member, the record is complete after a single assignment.
struct SpellRecordV47 {
  SpellFields common;
};
static_assert(sizeof(SpellRecordV47) == 216);
static_assert(alignof(SpellRecordV47) == 1);
static_assert(std::is_trivially_copyable_v<SpellRecordV47>);
static_assert(std::is_standard_layout_v<SpellRecordV47>);
static_assert(offsetof(SpellRecordV47, common) == 0);

// Replaces the whole of newRecord and leaves oldRecord unchanged.
void ConvertSpellRecord(const SpellRecordV44& oldRecord, SpellRecordV47& newRecord);

}  // namespace quelbra
