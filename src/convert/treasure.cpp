/*
 * Copies the two kept runs separately, passing over block1 between them.
 */
#include "convert/treasure.h"

namespace quelbra {

void ConvertTreasureRecord(const TreasureRecordV44& oldRecord, TreasureRecordV47& newRecord) {
  newRecord.head = oldRecord.head;
  newRecord.tail = oldRecord.tail;
}

}  // namespace quelbra
