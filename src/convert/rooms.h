// Room records of rooms.dat. v4.4a and v4.5a share one layout; v4.7a appends one 16-bit integer.
#pragma once

#include <cstddef>
#include <type_traits>

#include "records/fields.h"

namespace quelbra {

// The fields of both layouts.
struct RoomFields {
  // A 2-byte field comes first, so the 4-byte values of dwords1 start at offset 2, unaligned.
  Int16 int1;
  FieldArray<Value4, 12> dwords1;
  FieldArray<Int16, 20> ints1;
  // Five texts of 80 bytes each, 400 bytes in a row from offset 90 to 489.
  FieldArray<FixedText<80>, 5> texts1;
  Int16 int2;
  FieldArray<Int16, 20> ints2;
  FieldArray<Int16, 20> ints3;
  FixedText<80> text1;
  FieldArray<Int16, 20> ints4;
  FieldArray<Int16, 20> ints5;
  Int16 int3;
  FixedText<30> text2;
  Int16 int4;
  Int16 int5;
  FixedText<30> text3;
  FieldArray<Int16, 5> ints6;
  FieldArray<Int16, 5> ints7;
  FieldArray<Int16, 5> ints8;
  // Five 30-byte texts close the shared part: 828 + 150 = 978.
  FieldArray<FixedText<30>, 5> texts2;
};
// Must stay 978, since this is both the full length of an old record and the offset of int6 in the
// new one.
static_assert(sizeof(RoomFields) == 978);
static_assert(alignof(RoomFields) == 1);
static_assert(std::is_trivially_copyable_v<RoomFields>);
static_assert(std::is_standard_layout_v<RoomFields>);
// These offsets also catch a swap of neighbours with equal length, such as ints2 and ints3, which
// would leave the size unchanged.
static_assert(offsetof(RoomFields, int1) == 0);
static_assert(offsetof(RoomFields, dwords1) == 2);
static_assert(offsetof(RoomFields, ints1) == 50);
static_assert(offsetof(RoomFields, texts1) == 90);
static_assert(offsetof(RoomFields, int2) == 490);
static_assert(offsetof(RoomFields, ints2) == 492);
static_assert(offsetof(RoomFields, ints3) == 532);
static_assert(offsetof(RoomFields, text1) == 572);
static_assert(offsetof(RoomFields, ints4) == 652);
static_assert(offsetof(RoomFields, ints5) == 692);
static_assert(offsetof(RoomFields, int3) == 732);
static_assert(offsetof(RoomFields, text2) == 734);
static_assert(offsetof(RoomFields, int4) == 764);
static_assert(offsetof(RoomFields, int5) == 766);
static_assert(offsetof(RoomFields, text3) == 768);
static_assert(offsetof(RoomFields, ints6) == 798);
static_assert(offsetof(RoomFields, ints7) == 808);
static_assert(offsetof(RoomFields, ints8) == 818);
static_assert(offsetof(RoomFields, texts2) == 828);

// Wraps the shared fields without adding any, which gives the old layout a type of its own. A
// conversion therefore cannot take its two records in the wrong order.
struct RoomRecordV45 {
  RoomFields common;
};
static_assert(sizeof(RoomRecordV45) == 978);
static_assert(alignof(RoomRecordV45) == 1);
static_assert(std::is_trivially_copyable_v<RoomRecordV45>);
static_assert(std::is_standard_layout_v<RoomRecordV45>);
static_assert(offsetof(RoomRecordV45, common) == 0);

struct RoomRecordV47 {
  RoomFields common;
  // Has no source in the old record, so ConvertRoomRecord sets it to -1 for every room.
  Int16 int6;
};
// 978 shared bytes plus the 2 of int6.
static_assert(sizeof(RoomRecordV47) == 980);
static_assert(alignof(RoomRecordV47) == 1);
static_assert(std::is_trivially_copyable_v<RoomRecordV47>);
static_assert(std::is_standard_layout_v<RoomRecordV47>);
static_assert(offsetof(RoomRecordV47, common) == 0);
static_assert(offsetof(RoomRecordV47, int6) == 978);

// Writes both members of newRecord, so nothing of its earlier content remains. A field added to
// RoomRecordV47 would need its own assignment there.
void ConvertRoomRecord(const RoomRecordV45& oldRecord, RoomRecordV47& newRecord);

}  // namespace quelbra
