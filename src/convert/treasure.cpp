#include "convert/treasure.h"

namespace quelbra {

void ConvertTreasureRecord(const TreasureRecordV44& oldRecord, TreasureRecordV47& newRecord) {
  AssignFixedText(oldRecord.text1, newRecord.text1);
  AssignFixedText(oldRecord.text2, newRecord.text2);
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
  newRecord.int12 = oldRecord.int12;
  newRecord.int13 = oldRecord.int13;
  newRecord.int14 = oldRecord.int14;
  newRecord.int15 = oldRecord.int15;
  newRecord.int16 = oldRecord.int16;
  newRecord.int17 = oldRecord.int17;
  newRecord.int18 = oldRecord.int18;
  newRecord.int19 = oldRecord.int19;
  newRecord.int20 = oldRecord.int20;
  newRecord.int21 = oldRecord.int21;
  newRecord.int22 = oldRecord.int22;
  newRecord.int23 = oldRecord.int23;
  newRecord.int24 = oldRecord.int24;
  newRecord.int25 = oldRecord.int25;
  newRecord.int26 = oldRecord.int26;
  newRecord.int27 = oldRecord.int27;
  newRecord.int28 = oldRecord.int28;
  newRecord.int29 = oldRecord.int29;
  newRecord.int30 = oldRecord.int30;
  newRecord.int31 = oldRecord.int31;
  newRecord.int32 = oldRecord.int32;
  newRecord.int33 = oldRecord.int33;
  newRecord.int34 = oldRecord.int34;
  newRecord.int35 = oldRecord.int35;
  newRecord.int36 = oldRecord.int36;
  newRecord.int37 = oldRecord.int37;
  newRecord.int38 = oldRecord.int38;
  newRecord.int39 = oldRecord.int39;
  newRecord.int40 = oldRecord.int40;
}

}  // namespace quelbra
