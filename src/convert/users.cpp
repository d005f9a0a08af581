#include "convert/users.h"

namespace quelbra {
namespace {

// Both upgrade steps copy every user field but real1 unchanged and in the same order, and every entry
// field of the old entry to the same field of the new one.
template <class OldRecord, class NewRecord>
void AssignFieldsBeforeReal1(const OldRecord& oldRecord, NewRecord& newRecord) {
  AssignFixedText(oldRecord.text1, newRecord.text1);
  AssignFixedText(oldRecord.text2, newRecord.text2);
  AssignFixedText(oldRecord.text3, newRecord.text3);
  newRecord.int1 = oldRecord.int1;
  for (std::size_t i = 0; i < newRecord.ints1.size(); ++i) {
    newRecord.ints1[i] = oldRecord.ints1[i];
    newRecord.ints2[i] = oldRecord.ints2[i];
    newRecord.ints3[i] = oldRecord.ints3[i];
    newRecord.ints4[i] = oldRecord.ints4[i];
  }
  for (std::size_t i = 0; i < newRecord.ints5.size(); ++i) newRecord.ints5[i] = oldRecord.ints5[i];
  for (std::size_t i = 0; i < newRecord.ints6.size(); ++i) newRecord.ints6[i] = oldRecord.ints6[i];
}

template <class OldRecord, class NewRecord>
void AssignFieldsAfterReal1(const OldRecord& oldRecord, NewRecord& newRecord) {
  newRecord.int3 = oldRecord.int3;
  newRecord.qword1 = oldRecord.qword1;
  newRecord.qword2 = oldRecord.qword2;
  newRecord.int4 = oldRecord.int4;
  newRecord.int5 = oldRecord.int5;
  newRecord.int6 = oldRecord.int6;
  newRecord.int7 = oldRecord.int7;
  newRecord.int8 = oldRecord.int8;
  newRecord.int9 = oldRecord.int9;
  newRecord.int10 = oldRecord.int10;
  newRecord.int11 = oldRecord.int11;
  newRecord.qword3 = oldRecord.qword3;
  newRecord.int12 = oldRecord.int12;
  newRecord.int13 = oldRecord.int13;
  newRecord.int14 = oldRecord.int14;
  newRecord.qword4 = oldRecord.qword4;
  newRecord.int15 = oldRecord.int15;
  newRecord.dword1 = oldRecord.dword1;
  newRecord.int16 = oldRecord.int16;
  AssignFixedText(oldRecord.text4, newRecord.text4);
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
}

template <class NewEntry>
void AssignEntryFields(const UserEntryV45& oldEntry, NewEntry& newEntry) {
  newEntry.int1 = oldEntry.int1;
  AssignFixedText(oldEntry.text1, newEntry.text1);
  newEntry.int2 = oldEntry.int2;
  newEntry.int3 = oldEntry.int3;
  AssignFixedText(oldEntry.text2, newEntry.text2);
  for (std::size_t i = 0; i < newEntry.ints1.size(); ++i) {
    newEntry.ints1[i] = oldEntry.ints1[i];
    newEntry.ints2[i] = oldEntry.ints2[i];
    newEntry.ints3[i] = oldEntry.ints3[i];
    AssignFixedText(oldEntry.texts1[i], newEntry.texts1[i]);
  }
}

}  // namespace

void ConvertUserRecordV44ToV45(const UserRecordV44& oldRecord, UserRecordV45& newRecord) {
  AssignFieldsBeforeReal1(oldRecord, newRecord);
  // Exact: every 16-bit integer is representable as a single-precision real.
  newRecord.real1.set(static_cast<float>(oldRecord.int2.value()));
  AssignFieldsAfterReal1(oldRecord, newRecord);
  for (std::size_t k = 0; k < newRecord.entries1.size(); ++k) {
    AssignEntryFields(oldRecord.entries1[k], newRecord.entries1[k]);
  }
}

void ConvertUserRecordV45ToV47(const UserRecordV45& oldRecord, UserRecordV47& newRecord) {
  AssignFieldsBeforeReal1(oldRecord, newRecord);
  // Moved as bytes: a second trip through float could alter NaN payloads.
  newRecord.real1 = oldRecord.real1;
  AssignFieldsAfterReal1(oldRecord, newRecord);
  for (std::size_t k = 0; k < newRecord.entries1.size(); ++k) {
    AssignEntryFields(oldRecord.entries1[k], newRecord.entries1[k]);
    newRecord.entries1[k].int4.set(-1);
  }
}

}  // namespace quelbra
