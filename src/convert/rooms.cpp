#include "convert/rooms.h"

namespace quelbra {

void ConvertRoomRecord(const RoomRecordV45& oldRecord, RoomRecordV47& newRecord) {
  newRecord.int1 = oldRecord.int1;
  newRecord.int2 = oldRecord.int2;
  AssignFixedText(oldRecord.text1, newRecord.text1);
  for (std::size_t i = 0; i < newRecord.texts1.size(); ++i)
    AssignFixedText(oldRecord.texts1[i], newRecord.texts1[i]);
  for (std::size_t i = 0; i < newRecord.dwords1.size(); ++i) newRecord.dwords1[i] = oldRecord.dwords1[i];
  for (std::size_t i = 0; i < newRecord.ints1.size(); ++i) {
    newRecord.ints1[i] = oldRecord.ints1[i];
    newRecord.ints2[i] = oldRecord.ints2[i];
    newRecord.ints3[i] = oldRecord.ints3[i];
    newRecord.ints4[i] = oldRecord.ints4[i];
    newRecord.ints5[i] = oldRecord.ints5[i];
  }
  newRecord.int3 = oldRecord.int3;
  AssignFixedText(oldRecord.text2, newRecord.text2);
  newRecord.int4 = oldRecord.int4;
  newRecord.int5 = oldRecord.int5;
  AssignFixedText(oldRecord.text3, newRecord.text3);
  for (std::size_t i = 0; i < newRecord.ints6.size(); ++i) {
    newRecord.ints6[i] = oldRecord.ints6[i];
    newRecord.ints7[i] = oldRecord.ints7[i];
    newRecord.ints8[i] = oldRecord.ints8[i];
    AssignFixedText(oldRecord.texts2[i], newRecord.texts2[i]);
  }
  newRecord.int6.set(-1);
}

}  // namespace quelbra
