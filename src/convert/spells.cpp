/*
 * Carries a spell record over by assigning its shared fields.
 */
#include "convert/spells.h"

namespace quelbra {

void ConvertSpellRecord(const SpellRecordV44& oldRecord, SpellRecordV47& newRecord) {
  newRecord.common = oldRecord.common;
}

}  // namespace quelbra
