// Creature records, the one layout of monsters.dat and nonplyrs.dat. v4.7a keeps the first 144 bytes of
// the v4.4a record and drops the rest.
#pragma once

#include <cstddef>
#include <type_traits>

#include "records/fields.h"

namespace quelbra {

struct CreatureRecordV44 {
  FixedText<30> text1;
  FixedText<30> text2;
  FieldArray<Int16, 5> ints1;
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
  Block<42> block1;
};
static_assert(sizeof(CreatureRecordV44) == 186);
static_assert(alignof(CreatureRecordV44) == 1);
static_assert(std::is_trivially_copyable_v<CreatureRecordV44>);
static_assert(std::is_standard_layout_v<CreatureRecordV44>);
static_assert(offsetof(CreatureRecordV44, text1) == 0);
static_assert(offsetof(CreatureRecordV44, text2) == 30);
static_assert(offsetof(CreatureRecordV44, ints1) == 60);
static_assert(offsetof(CreatureRecordV44, qword1) == 70);
static_assert(offsetof(CreatureRecordV44, qword2) == 78);
static_assert(offsetof(CreatureRecordV44, int1) == 86);
static_assert(offsetof(CreatureRecordV44, int2) == 88);
static_assert(offsetof(CreatureRecordV44, int3) == 90);
static_assert(offsetof(CreatureRecordV44, int4) == 92);
static_assert(offsetof(CreatureRecordV44, int5) == 94);
static_assert(offsetof(CreatureRecordV44, int6) == 96);
static_assert(offsetof(CreatureRecordV44, int7) == 98);
static_assert(offsetof(CreatureRecordV44, int8) == 100);
static_assert(offsetof(CreatureRecordV44, int9) == 102);
static_assert(offsetof(CreatureRecordV44, int10) == 104);
static_assert(offsetof(CreatureRecordV44, int11) == 106);
static_assert(offsetof(CreatureRecordV44, dword1) == 108);
static_assert(offsetof(CreatureRecordV44, int12) == 112);
static_assert(offsetof(CreatureRecordV44, int13) == 114);
static_assert(offsetof(CreatureRecordV44, int14) == 116);
static_assert(offsetof(CreatureRecordV44, int15) == 118);
static_assert(offsetof(CreatureRecordV44, int16) == 120);
static_assert(offsetof(CreatureRecordV44, int17) == 122);
static_assert(offsetof(CreatureRecordV44, int18) == 124);
static_assert(offsetof(CreatureRecordV44, int19) == 126);
static_assert(offsetof(CreatureRecordV44, int20) == 128);
static_assert(offsetof(CreatureRecordV44, ints2) == 130);
static_assert(offsetof(CreatureRecordV44, int21) == 140);
static_assert(offsetof(CreatureRecordV44, int22) == 142);
static_assert(offsetof(CreatureRecordV44, block1) == 144);

struct CreatureRecordV47 {
  FixedText<30> text1;
  FixedText<30> text2;
  FieldArray<Int16, 5> ints1;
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
static_assert(sizeof(CreatureRecordV47) == 144);
static_assert(alignof(CreatureRecordV47) == 1);
static_assert(std::is_trivially_copyable_v<CreatureRecordV47>);
static_assert(std::is_standard_layout_v<CreatureRecordV47>);
static_assert(offsetof(CreatureRecordV47, text1) == 0);
static_assert(offsetof(CreatureRecordV47, text2) == 30);
static_assert(offsetof(CreatureRecordV47, ints1) == 60);
static_assert(offsetof(CreatureRecordV47, qword1) == 70);
static_assert(offsetof(CreatureRecordV47, qword2) == 78);
static_assert(offsetof(CreatureRecordV47, int1) == 86);
static_assert(offsetof(CreatureRecordV47, int2) == 88);
static_assert(offsetof(CreatureRecordV47, int3) == 90);
static_assert(offsetof(CreatureRecordV47, int4) == 92);
static_assert(offsetof(CreatureRecordV47, int5) == 94);
static_assert(offsetof(CreatureRecordV47, int6) == 96);
static_assert(offsetof(CreatureRecordV47, int7) == 98);
static_assert(offsetof(CreatureRecordV47, int8) == 100);
static_assert(offsetof(CreatureRecordV47, int9) == 102);
static_assert(offsetof(CreatureRecordV47, int10) == 104);
static_assert(offsetof(CreatureRecordV47, int11) == 106);
static_assert(offsetof(CreatureRecordV47, dword1) == 108);
static_assert(offsetof(CreatureRecordV47, int12) == 112);
static_assert(offsetof(CreatureRecordV47, int13) == 114);
static_assert(offsetof(CreatureRecordV47, int14) == 116);
static_assert(offsetof(CreatureRecordV47, int15) == 118);
static_assert(offsetof(CreatureRecordV47, int16) == 120);
static_assert(offsetof(CreatureRecordV47, int17) == 122);
static_assert(offsetof(CreatureRecordV47, int18) == 124);
static_assert(offsetof(CreatureRecordV47, int19) == 126);
static_assert(offsetof(CreatureRecordV47, int20) == 128);
static_assert(offsetof(CreatureRecordV47, ints2) == 130);
static_assert(offsetof(CreatureRecordV47, int21) == 140);
static_assert(offsetof(CreatureRecordV47, int22) == 142);

// The step of both creature files.
void ConvertCreatureRecord(const CreatureRecordV44& oldRecord, CreatureRecordV47& newRecord);

}  // namespace quelbra
