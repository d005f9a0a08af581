// Treasure records of treasure.dat. v4.7a cuts the 10 bytes at offset 86 out of the v4.4a record.
#pragma once

#include <cstddef>
#include <type_traits>

#include "records/fields.h"

namespace quelbra {

// Both layouts: the fields before the 10 bytes that v4.7a cuts out, and those after them.
struct TreasureHead {
  // Two 30-byte texts followed by thirteen 16-bit fields: 60 + 26 = 86 bytes.
  FixedText<30> text1;
  FixedText<30> text2;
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
  Int16 int12;
  Int16 int13;
};
// This size decides where the cut begins. A field added here would shift block1 and the tail in
// the old layout and the tail in the new one.
static_assert(sizeof(TreasureHead) == 86);
// With alignment 1 the compiler has no reason to pad between the head, the block and the tail.
static_assert(alignof(TreasureHead) == 1);
// Head and tail must be plain bytes for the records built from them to be so too.
static_assert(std::is_trivially_copyable_v<TreasureHead>);
static_assert(std::is_standard_layout_v<TreasureHead>);
// Offsets here are also offsets in both full records, because the head starts each of them at 0.
static_assert(offsetof(TreasureHead, text1) == 0);
static_assert(offsetof(TreasureHead, text2) == 30);
static_assert(offsetof(TreasureHead, int1) == 60);
static_assert(offsetof(TreasureHead, int2) == 62);
static_assert(offsetof(TreasureHead, int3) == 64);
static_assert(offsetof(TreasureHead, int4) == 66);
static_assert(offsetof(TreasureHead, int5) == 68);
static_assert(offsetof(TreasureHead, int6) == 70);
static_assert(offsetof(TreasureHead, int7) == 72);
static_assert(offsetof(TreasureHead, int8) == 74);
static_assert(offsetof(TreasureHead, int9) == 76);
static_assert(offsetof(TreasureHead, int10) == 78);
static_assert(offsetof(TreasureHead, int11) == 80);
static_assert(offsetof(TreasureHead, int12) == 82);
static_assert(offsetof(TreasureHead, int13) == 84);

// The numbering goes on from TreasureHead, so int14 is the first field after the cut. As a
// separate struct, the tail can sit at a different offset in each layout while its fields are
// declared once.
struct TreasureTail {
  Int16 int14;
  Int16 int15;
  Int16 int16;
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
  Int16 int35;
  Int16 int36;
  Int16 int37;
  Int16 int38;
  Int16 int39;
  Int16 int40;
};
// Twenty-seven 16-bit fields of 2 bytes each.
static_assert(sizeof(TreasureTail) == 54);
static_assert(alignof(TreasureTail) == 1);
static_assert(std::is_trivially_copyable_v<TreasureTail>);
static_assert(std::is_standard_layout_v<TreasureTail>);
// Offsets count from the start of the tail. Add 96 for the place in an old record or 86 in a new
// one: int40, at 52 here, lies at 148 and then at 138.
static_assert(offsetof(TreasureTail, int14) == 0);
static_assert(offsetof(TreasureTail, int15) == 2);
static_assert(offsetof(TreasureTail, int16) == 4);
static_assert(offsetof(TreasureTail, int17) == 6);
static_assert(offsetof(TreasureTail, int18) == 8);
static_assert(offsetof(TreasureTail, int19) == 10);
static_assert(offsetof(TreasureTail, int20) == 12);
static_assert(offsetof(TreasureTail, int21) == 14);
static_assert(offsetof(TreasureTail, int22) == 16);
static_assert(offsetof(TreasureTail, int23) == 18);
static_assert(offsetof(TreasureTail, int24) == 20);
static_assert(offsetof(TreasureTail, int25) == 22);
static_assert(offsetof(TreasureTail, int26) == 24);
static_assert(offsetof(TreasureTail, int27) == 26);
static_assert(offsetof(TreasureTail, int28) == 28);
static_assert(offsetof(TreasureTail, int29) == 30);
static_assert(offsetof(TreasureTail, int30) == 32);
static_assert(offsetof(TreasureTail, int31) == 34);
static_assert(offsetof(TreasureTail, int32) == 36);
static_assert(offsetof(TreasureTail, int33) == 38);
static_assert(offsetof(TreasureTail, int34) == 40);
static_assert(offsetof(TreasureTail, int35) == 42);
static_assert(offsetof(TreasureTail, int36) == 44);
static_assert(offsetof(TreasureTail, int37) == 46);
static_assert(offsetof(TreasureTail, int38) == 48);
static_assert(offsetof(TreasureTail, int39) == 50);
static_assert(offsetof(TreasureTail, int40) == 52);

struct TreasureRecordV44 {
  TreasureHead head;
  // Bytes 86 to 95 of the old record. The member is needed even though the conversion does not
  // read it, since it keeps the tail at offset 96.
  Block<10> block1;
  TreasureTail tail;
};
// 86 + 10 + 54 = 150.
static_assert(sizeof(TreasureRecordV44) == 150);
static_assert(alignof(TreasureRecordV44) == 1);
static_assert(std::is_trivially_copyable_v<TreasureRecordV44>);
static_assert(std::is_standard_layout_v<TreasureRecordV44>);
static_assert(offsetof(TreasureRecordV44, head) == 0);
static_assert(offsetof(TreasureRecordV44, block1) == 86);
static_assert(offsetof(TreasureRecordV44, tail) == 96);

// The tail follows the head directly, so each of its fields lies 10 bytes earlier than in
// TreasureRecordV44.
struct TreasureRecordV47 {
  TreasureHead head;
  TreasureTail tail;
};
// 86 + 54 = 140.
static_assert(sizeof(TreasureRecordV47) == 140);
static_assert(alignof(TreasureRecordV47) == 1);
static_assert(std::is_trivially_copyable_v<TreasureRecordV47>);
static_assert(std::is_standard_layout_v<TreasureRecordV47>);
static_assert(offsetof(TreasureRecordV47, head) == 0);
// Equals the size of the head, which proves that no gap is left where the 10 bytes were.
static_assert(offsetof(TreasureRecordV47, tail) == 86);

// Needs two assignments because the kept bytes are not contiguous in oldRecord; one copy of the
// first 140 bytes would take block1 along and lose the last 10 bytes of the tail.
void ConvertTreasureRecord(const TreasureRecordV44& oldRecord, TreasureRecordV47& newRecord);

}  // namespace quelbra
