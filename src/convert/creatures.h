// Creature records, the one layout of monsters.dat and nonplyrs.dat. v4.7a keeps the first 144 bytes of
// the v4.4a record and drops the rest.
#pragma once

#include <cstddef>
#include <type_traits>

#include "records/fields.h"

namespace quelbra {

// The fields of both layouts.
struct CreatureFields {
  // The fields follow one another without gaps: the two 30-byte texts fill bytes 0 to 59, so ints1
  // starts at 60.
  FixedText<30> text1;
  FixedText<30> text2;
  FieldArray<Int16, 5> ints1;
  // Eight bytes at offset 70, which is no multiple of 8. That works only because the field types
  // have alignment 1.
  Value8 qword1;
  Value8 qword2;
  Int16 int1;
  Int16 int2;
  Int16 int3;
  Int16 int4;
  Int16 int5;
  Int16 int6;
  Int16 int7;
  Int16 int8;
  Int16 int9;
  Int16 int10;
  Int16 int11;
  // The eleven 16-bit fields before this one take 22 bytes, from 86 up to its offset of 108.
  Value4 dword1;
  Int16 int12;
  Int16 int13;
  Int16 int14;
  Int16 int15;
  Int16 int16;
  Int16 int17;
  Int16 int18;
  Int16 int19;
  Int16 int20;
  FieldArray<Int16, 5> ints2;
  Int16 int21;
  Int16 int22;
};
// The size is the plain sum of the fields: 108 bytes before dword1, 4 for it and 32 after it.
// Padding anywhere would break the match with the file.
static_assert(sizeof(CreatureFields) == 144);
static_assert(alignof(CreatureFields) == 1);
// Lets a record be moved as raw bytes without running a constructor for each field.
static_assert(std::is_trivially_copyable_v<CreatureFields>);
// offsetof is guaranteed only for standard-layout types, so the checks below rest on this one.
static_assert(std::is_standard_layout_v<CreatureFields>);
// The size check alone would miss two swapped fields of equal length, such as int1 and int2; the
// offsets catch that.
static_assert(offsetof(CreatureFields, text1) == 0);
static_assert(offsetof(CreatureFields, text2) == 30);
static_assert(offsetof(CreatureFields, ints1) == 60);
static_assert(offsetof(CreatureFields, qword1) == 70);
static_assert(offsetof(CreatureFields, qword2) == 78);
static_assert(offsetof(CreatureFields, int1) == 86);
static_assert(offsetof(CreatureFields, int2) == 88);
static_assert(offsetof(CreatureFields, int3) == 90);
static_assert(offsetof(CreatureFields, int4) == 92);
static_assert(offsetof(CreatureFields, int5) == 94);
static_assert(offsetof(CreatureFields, int6) == 96);
static_assert(offsetof(CreatureFields, int7) == 98);
static_assert(offsetof(CreatureFields, int8) == 100);
static_assert(offsetof(CreatureFields, int9) == 102);
static_assert(offsetof(CreatureFields, int10) == 104);
static_assert(offsetof(CreatureFields, int11) == 106);
static_assert(offsetof(CreatureFields, dword1) == 108);
static_assert(offsetof(CreatureFields, int12) == 112);
static_assert(offsetof(CreatureFields, int13) == 114);
static_assert(offsetof(CreatureFields, int14) == 116);
static_assert(offsetof(CreatureFields, int15) == 118);
static_assert(offsetof(CreatureFields, int16) == 120);
static_assert(offsetof(CreatureFields, int17) == 122);
static_assert(offsetof(CreatureFields, int18) == 124);
static_assert(offsetof(CreatureFields, int19) == 126);
static_assert(offsetof(CreatureFields, int20) == 128);
static_assert(offsetof(CreatureFields, ints2) == 130);
static_assert(offsetof(CreatureFields, int21) == 140);
static_assert(offsetof(CreatureFields, int22) == 142);

struct CreatureRecordV44 {
  CreatureFields common;
  // Bytes 144 to 185. They have no counterpart in CreatureRecordV47, and the conversion never
  // reads them.
  Block<42> block1;
};
// 144 shared bytes plus the 42 of block1.
static_assert(sizeof(CreatureRecordV44) == 186);
static_assert(alignof(CreatureRecordV44) == 1);
static_assert(std::is_trivially_copyable_v<CreatureRecordV44>);
static_assert(std::is_standard_layout_v<CreatureRecordV44>);
static_assert(offsetof(CreatureRecordV44, common) == 0);
static_assert(offsetof(CreatureRecordV44, block1) == 144);

// Holds nothing but the shared fields, so assigning common fills the whole record.
struct CreatureRecordV47 {
  CreatureFields common;
};
static_assert(sizeof(CreatureRecordV47) == 144);
static_assert(alignof(CreatureRecordV47) == 1);
static_assert(std::is_trivially_copyable_v<CreatureRecordV47>);
static_assert(std::is_standard_layout_v<CreatureRecordV47>);
static_assert(offsetof(CreatureRecordV47, common) == 0);

// The step of both creature files.
void ConvertCreatureRecord(const CreatureRecordV44& oldRecord, CreatureRecordV47& newRecord);

}  // namespace quelbra
