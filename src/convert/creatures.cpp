/*
 * Carries a creature record over to the newer layout in one assignment.
 */
#include "convert/creatures.h"

namespace quelbra {

void ConvertCreatureRecord(const CreatureRecordV44& oldRecord, CreatureRecordV47& newRecord) {
  newRecord.common = oldRecord.common;
}

}  // namespace quelbra
