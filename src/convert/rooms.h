// Room records of rooms.dat. v4.4a and v4.5a share one layout; v4.7a appends one 16-bit integer.
#pragma once

#include <cstddef>
#include <type_traits>

#include "records/fields.h"

namespace quelbra {

struct RoomRecordV45 {
  Int16 int1;
  FieldArray<Value4, 12> dwords1;
  FieldArray<Int16, 20> ints1;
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
  FieldArray<FixedText<30>, 5> texts2;
};
static_assert(sizeof(RoomRecordV45) == 978);
static_assert(alignof(RoomRecordV45) == 1);
static_assert(std::is_trivially_copyable_v<RoomRecordV45>);
static_assert(std::is_standard_layout_v<RoomRecordV45>);
static_assert(offsetof(RoomRecordV45, int1) == 0);
static_assert(offsetof(RoomRecordV45, dwords1) == 2);
static_assert(offsetof(RoomRecordV45, ints1) == 50);
static_assert(offsetof(RoomRecordV45, texts1) == 90);
static_assert(offsetof(RoomRecordV45, int2) == 490);
static_assert(offsetof(RoomRecordV45, ints2) == 492);
static_assert(offsetof(RoomRecordV45, ints3) == 532);
static_assert(offsetof(RoomRecordV45, text1) == 572);
static_assert(offsetof(RoomRecordV45, ints4) == 652);
static_assert(offsetof(RoomRecordV45, ints5) == 692);
static_assert(offsetof(RoomRecordV45, int3) == 732);
static_assert(offsetof(RoomRecordV45, text2) == 734);
static_assert(offsetof(RoomRecordV45, int4) == 764);
static_assert(offsetof(RoomRecordV45, int5) == 766);
static_assert(offsetof(RoomRecordV45, text3) == 768);
static_assert(offsetof(RoomRecordV45, ints6) == 798);
static_assert(offsetof(RoomRecordV45, ints7) == 808);
static_assert(offsetof(RoomRecordV45, ints8) == 818);
static_assert(offsetof(RoomRecordV45, texts2) == 828);

struct RoomRecordV47 {
  Int16 int1;
  FieldArray<Value4, 12> dwords1;
  FieldArray<Int16, 20> ints1;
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
  FieldArray<FixedText<30>, 5> texts2;
  Int16 int6;
};
static_assert(sizeof(RoomRecordV47) == 980);
static_assert(alignof(RoomRecordV47) == 1);
static_assert(std::is_trivially_copyable_v<RoomRecordV47>);
static_assert(std::is_standard_layout_v<RoomRecordV47>);
static_assert(offsetof(RoomRecordV47, int1) == 0);
static_assert(offsetof(RoomRecordV47, dwords1) == 2);
static_assert(offsetof(RoomRecordV47, ints1) == 50);
static_assert(offsetof(RoomRecordV47, texts1) == 90);
static_assert(offsetof(RoomRecordV47, int2) == 490);
static_assert(offsetof(RoomRecordV47, ints2) == 492);
static_assert(offsetof(RoomRecordV47, ints3) == 532);
static_assert(offsetof(RoomRecordV47, text1) == 572);
static_assert(offsetof(RoomRecordV47, ints4) == 652);
static_assert(offsetof(RoomRecordV47, ints5) == 692);
static_assert(offsetof(RoomRecordV47, int3) == 732);
static_assert(offsetof(RoomRecordV47, text2) == 734);
static_assert(offsetof(RoomRecordV47, int4) == 764);
static_assert(offsetof(RoomRecordV47, int5) == 766);
static_assert(offsetof(RoomRecordV47, text3) == 768);
static_assert(offsetof(RoomRecordV47, ints6) == 798);
static_assert(offsetof(RoomRecordV47, ints7) == 808);
static_assert(offsetof(RoomRecordV47, ints8) == 818);
static_assert(offsetof(RoomRecordV47, texts2) == 828);
static_assert(offsetof(RoomRecordV47, int6) == 978);

void ConvertRoomRecord(const RoomRecordV45& oldRecord, RoomRecordV47& newRecord);

}  // namespace quelbra
