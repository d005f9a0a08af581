#include "convert/creatures.h"

namespace quelbra {

void ConvertCreatureRecord(const CreatureRecordV44& oldRecord, CreatureRecordV47& newRecord) {
  AssignFixedText(oldRecord.text1, newRecord.text1);
  AssignFixedText(oldRecord.text2, newRecord.text2);
  for (std::size_t i = 0; i < newRecord.ints1.size(); ++i) newRecord.ints1[i] = oldRecord.ints1[i];
  newRecord.qword1 = oldRecord.qword1;
  newRecord.qword2 = oldRecord.qword2;
  newRecord.int1 = oldRecord.int1;
  newRecord.int2 = oldRecord.int2;
  newRecord.int3 = oldRecord.int3;
  newRecord.int4 = oldRecord.int4;
  newRecord.int5 = oldRecord.int5;
  newRecord.int6 = oldRecord.int6;
  newRecord.int7 = oldRecord.int7;
  newRecord.int8 = oldRecord.int8;
  newRecord.int9 = oldRecord.int9;
  newRecord.int10 = oldRecord.int10;
  newRecord.int11 = oldRecord.int11;
  newRecord.dword1 = oldRecord.dword1;
  newRecord.int12 = oldRecord.int12;
  newRecord.int13 = oldRecord.int13;
  newRecord.int14 = oldRecord.int14;
  newRecord.int15 = oldRecord.int15;
  newRecord.int16 = oldRecord.int16;
  newRecord.int17 = oldRecord.int17;
  newRecord.int18 = oldRecord.int18;
  newRecord.int19 = oldRecord.int19;
  newRecord.int20 = oldRecord.int20;
  for (std::size_t i = 0; i < newRecord.ints2.size(); ++i) newRecord.ints2[i] = oldRecord.ints2[i];
  newRecord.int21 = oldRecord.int21;
  newRecord.int22 = oldRecord.int22;
}

}  // namespace quelbra
