#include "convert/spells.h"

namespace quelbra {

void ConvertSpellRecord(const SpellRecordV44& oldRecord, SpellRecordV47& newRecord) {
  AssignFixedText(oldRecord.text1, newRecord.text1);
  AssignFixedText(oldRecord.text2, newRecord.text2);
  newRecord.int1 = oldRecord.int1;
  newRecord.int2 = oldRecord.int2;
  newRecord.dword1 = oldRecord.dword1;
  newRecord.int3 = oldRecord.int3;
  newRecord.int4 = oldRecord.int4;
  newRecord.int5 = oldRecord.int5;
  AssignFixedText(oldRecord.text3, newRecord.text3);
  for (std::size_t i = 0; i < newRecord.ints1.size(); ++i) newRecord.ints1[i] = oldRecord.ints1[i];
  newRecord.int6 = oldRecord.int6;
}

}  // namespace quelbra
