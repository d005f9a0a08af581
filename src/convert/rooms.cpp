/*
 * Copies the shared room fields and gives the appended int6 the value -1.
 */
#include "convert/rooms.h"

namespace quelbra {

void ConvertRoomRecord(const RoomRecordV45& oldRecord, RoomRecordV47& newRecord) {
  newRecord.common = oldRecord.common;
  newRecord.int6.set(-1);
}

}  // namespace quelbra
