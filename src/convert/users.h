// User records of users.dat, upgraded in two steps: v4.4a to v4.5a turns int2 into the real real1, v4.5a to
// v4.7a appends int4 to each of the three entries. The user record and its entries are numbered separately.
#pragma once

#include <cstddef>
#include <type_traits>

#include "records/fields.h"

namespace quelbra {

// The fields of both entry layouts; v4.7a appends int4.
struct UserEntryFields {
  // The entry's own int1, at offset 0 of each entry; it is unrelated to the int1 in UserHead.
  Int16 int1;
  FixedText<30> text1;
  Int16 int2;
  Int16 int3;
  FixedText<30> text2;
  FieldArray<Int16, 5> ints1;
  FieldArray<Int16, 5> ints2;
  FieldArray<Int16, 5> ints3;
  // Five 30-byte texts from offset 96 to the end of the shared part at 246.
  FieldArray<FixedText<30>, 5> texts1;
};
// Entries lie back to back in the user record, so a change of this size moves everything after
// entries1, multiplied by three.
static_assert(sizeof(UserEntryFields) == 246);
static_assert(alignof(UserEntryFields) == 1);
static_assert(std::is_trivially_copyable_v<UserEntryFields>);
static_assert(std::is_standard_layout_v<UserEntryFields>);
static_assert(offsetof(UserEntryFields, int1) == 0);
static_assert(offsetof(UserEntryFields, text1) == 2);
static_assert(offsetof(UserEntryFields, int2) == 32);
static_assert(offsetof(UserEntryFields, int3) == 34);
static_assert(offsetof(UserEntryFields, text2) == 36);
static_assert(offsetof(UserEntryFields, ints1) == 66);
static_assert(offsetof(UserEntryFields, ints2) == 76);
static_assert(offsetof(UserEntryFields, ints3) == 86);
static_assert(offsetof(UserEntryFields, texts1) == 96);

// Serves v4.4a as well as v4.5a, which is why the first step can assign entries1 as a whole array.
struct UserEntryV45 {
  UserEntryFields common;
};
static_assert(sizeof(UserEntryV45) == 246);
static_assert(alignof(UserEntryV45) == 1);
static_assert(std::is_trivially_copyable_v<UserEntryV45>);
static_assert(std::is_standard_layout_v<UserEntryV45>);
static_assert(offsetof(UserEntryV45, common) == 0);

struct UserEntryV47 {
  UserEntryFields common;
  // Absent from the older entries, so the second step sets it to -1 in all three.
  Int16 int4;
};
// 246 shared bytes plus the 2 of int4.
static_assert(sizeof(UserEntryV47) == 248);
static_assert(alignof(UserEntryV47) == 1);
static_assert(std::is_trivially_copyable_v<UserEntryV47>);
static_assert(std::is_standard_layout_v<UserEntryV47>);
static_assert(offsetof(UserEntryV47, common) == 0);
static_assert(offsetof(UserEntryV47, int4) == 246);

// The runs of fields that all three user layouts share, around entries1 and around int2 (v4.4a) or
// real1.
struct UserHead {
  // Texts of 30, 20 and 20 bytes and one 16-bit field make 72, the offset of entries1 in all three
  // layouts.
  FixedText<30> text1;
  FixedText<20> text2;
  FixedText<20> text3;
  Int16 int1;
};
static_assert(sizeof(UserHead) == 72);
static_assert(alignof(UserHead) == 1);
static_assert(std::is_trivially_copyable_v<UserHead>);
static_assert(std::is_standard_layout_v<UserHead>);
static_assert(offsetof(UserHead, text1) == 0);
static_assert(offsetof(UserHead, text2) == 30);
static_assert(offsetof(UserHead, text3) == 50);
static_assert(offsetof(UserHead, int1) == 70);

// Its own layout never changes, but its place does: it starts at 810 until the entries grow, and
// at 816 in v4.7a.
struct UserMiddle {
  FieldArray<Int16, 20> ints1;
  FieldArray<Int16, 20> ints2;
  FieldArray<Int16, 20> ints3;
  FieldArray<Int16, 20> ints4;
  FieldArray<Int16, 7> ints5;
  FieldArray<Int16, 4> ints6;
};
// Four arrays of 40 bytes, then 14 and 8: 160 + 22 = 182.
static_assert(sizeof(UserMiddle) == 182);
static_assert(alignof(UserMiddle) == 1);
static_assert(std::is_trivially_copyable_v<UserMiddle>);
static_assert(std::is_standard_layout_v<UserMiddle>);
static_assert(offsetof(UserMiddle, ints1) == 0);
static_assert(offsetof(UserMiddle, ints2) == 40);
static_assert(offsetof(UserMiddle, ints3) == 80);
static_assert(offsetof(UserMiddle, ints4) == 120);
static_assert(offsetof(UserMiddle, ints5) == 160);
static_assert(offsetof(UserMiddle, ints6) == 174);

struct UserTail {
  // The numbering skips int2, which belongs to UserRecordV44 itself, as its type changes between
  // the layouts.
  Int16 int3;
  // At offset 2 of the tail and unaligned, like the other 8-byte fields here that do not start at
  // a multiple of 8.
  Value8 qword1;
  Value8 qword2;
  Int16 int4;
  Int16 int5;
  Int16 int6;
  Int16 int7;
  Int16 int8;
  Int16 int9;
  Int16 int10;
  Int16 int11;
  Value8 qword3;
  Int16 int12;
  Int16 int13;
  Int16 int14;
  Value8 qword4;
  Int16 int15;
  Value4 dword1;
  Int16 int16;
  // A 10-byte text amid the numbers; it takes the tail from offset 64 to 74.
  FixedText<10> text4;
  Int16 int17;
  Int16 int18;
  Int16 int19;
  Int16 int20;
  Int16 int21;
  Int16 int22;
  Int16 int23;
  Int16 int24;
  Int16 int25;
  Int16 int26;
  Int16 int27;
  Int16 int28;
  Int16 int29;
  Int16 int30;
  Int16 int31;
  Int16 int32;
  Int16 int33;
  Int16 int34;
};
// Thirty-two 16-bit fields (64), four 8-byte values (32), one 4-byte value and a 10-byte text add
// up to 110.
static_assert(sizeof(UserTail) == 110);
static_assert(alignof(UserTail) == 1);
static_assert(std::is_trivially_copyable_v<UserTail>);
static_assert(std::is_standard_layout_v<UserTail>);
// Offsets from the start of the tail, which itself begins at 994, 996 and 1002 in the three
// layouts. For example, text4 at 64 lies at 1058, 1060 and 1066 of the record.
static_assert(offsetof(UserTail, int3) == 0);
static_assert(offsetof(UserTail, qword1) == 2);
static_assert(offsetof(UserTail, qword2) == 10);
static_assert(offsetof(UserTail, int4) == 18);
static_assert(offsetof(UserTail, int5) == 20);
static_assert(offsetof(UserTail, int6) == 22);
static_assert(offsetof(UserTail, int7) == 24);
static_assert(offsetof(UserTail, int8) == 26);
static_assert(offsetof(UserTail, int9) == 28);
static_assert(offsetof(UserTail, int10) == 30);
static_assert(offsetof(UserTail, int11) == 32);
static_assert(offsetof(UserTail, qword3) == 34);
static_assert(offsetof(UserTail, int12) == 42);
static_assert(offsetof(UserTail, int13) == 44);
static_assert(offsetof(UserTail, int14) == 46);
static_assert(offsetof(UserTail, qword4) == 48);
static_assert(offsetof(UserTail, int15) == 56);
static_assert(offsetof(UserTail, dword1) == 58);
static_assert(offsetof(UserTail, int16) == 62);
static_assert(offsetof(UserTail, text4) == 64);
static_assert(offsetof(UserTail, int17) == 74);
static_assert(offsetof(UserTail, int18) == 76);
static_assert(offsetof(UserTail, int19) == 78);
static_assert(offsetof(UserTail, int20) == 80);
static_assert(offsetof(UserTail, int21) == 82);
static_assert(offsetof(UserTail, int22) == 84);
static_assert(offsetof(UserTail, int23) == 86);
static_assert(offsetof(UserTail, int24) == 88);
static_assert(offsetof(UserTail, int25) == 90);
static_assert(offsetof(UserTail, int26) == 92);
static_assert(offsetof(UserTail, int27) == 94);
static_assert(offsetof(UserTail, int28) == 96);
static_assert(offsetof(UserTail, int29) == 98);
static_assert(offsetof(UserTail, int30) == 100);
static_assert(offsetof(UserTail, int31) == 102);
static_assert(offsetof(UserTail, int32) == 104);
static_assert(offsetof(UserTail, int33) == 106);
static_assert(offsetof(UserTail, int34) == 108);

struct UserRecordV44 {
  UserHead head;
  FieldArray<UserEntryV45, 3> entries1;
  UserMiddle middle;
  // The one field whose type changes: 2 bytes here, replaced by the 4-byte real1 from v4.5a on.
  Int16 int2;
  UserTail tail;
};
// 72 + 3 * 246 + 182 + 2 + 110 = 1104.
static_assert(sizeof(UserRecordV44) == 1104);
static_assert(alignof(UserRecordV44) == 1);
static_assert(std::is_trivially_copyable_v<UserRecordV44>);
static_assert(std::is_standard_layout_v<UserRecordV44>);
static_assert(offsetof(UserRecordV44, head) == 0);
static_assert(offsetof(UserRecordV44, entries1) == 72);
static_assert(offsetof(UserRecordV44, middle) == 810);
static_assert(offsetof(UserRecordV44, int2) == 992);
static_assert(offsetof(UserRecordV44, tail) == 994);

// The middle layout of the upgrade: the target of the first step and the source of the second. A
// change here therefore affects both conversions.
struct UserRecordV45 {
  UserHead head;
  FieldArray<UserEntryV45, 3> entries1;
  UserMiddle middle;
  // Stands at the offset int2 had, 992, but is 2 bytes longer, so the tail moves from 994 to 996.
  Real4 real1;
  UserTail tail;
};
// Two bytes more than v4.4a, from the wider real1 alone.
static_assert(sizeof(UserRecordV45) == 1106);
static_assert(alignof(UserRecordV45) == 1);
static_assert(std::is_trivially_copyable_v<UserRecordV45>);
static_assert(std::is_standard_layout_v<UserRecordV45>);
static_assert(offsetof(UserRecordV45, head) == 0);
static_assert(offsetof(UserRecordV45, entries1) == 72);
static_assert(offsetof(UserRecordV45, middle) == 810);
static_assert(offsetof(UserRecordV45, real1) == 992);
static_assert(offsetof(UserRecordV45, tail) == 996);

struct UserRecordV47 {
  UserHead head;
  // Has another element type than the older layouts, so the array cannot be assigned whole; the
  // second step copies it entry by entry.
  FieldArray<UserEntryV47, 3> entries1;
  UserMiddle middle;
  Real4 real1;
  UserTail tail;
};
// 72 + 3 * 248 + 182 + 4 + 110 = 1112.
static_assert(sizeof(UserRecordV47) == 1112);
static_assert(alignof(UserRecordV47) == 1);
static_assert(std::is_trivially_copyable_v<UserRecordV47>);
static_assert(std::is_standard_layout_v<UserRecordV47>);
static_assert(offsetof(UserRecordV47, head) == 0);
static_assert(offsetof(UserRecordV47, entries1) == 72);
// The three added int4 fields push the middle and all that follows it back by 6 bytes, from 810 to
// 816.
static_assert(offsetof(UserRecordV47, middle) == 816);
static_assert(offsetof(UserRecordV47, real1) == 998);
static_assert(offsetof(UserRecordV47, tail) == 1002);

// Copies the shared runs and turns the value of int2 into a real, so 7 becomes 7.0; the bytes
// themselves are not reused.
void ConvertUserRecordV44ToV45(const UserRecordV44& oldRecord, UserRecordV45& newRecord);
// Takes only the v4.5a layout, so a v4.4a record must first go through ConvertUserRecordV44ToV45.
// Both steps assign every member of newRecord and leave none of its earlier content.
void ConvertUserRecordV45ToV47(const UserRecordV45& oldRecord, UserRecordV47& newRecord);

}  // namespace quelbra
