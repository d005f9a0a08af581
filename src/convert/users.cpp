#include "convert/users.h"

namespace quelbra {

void ConvertUserRecordV44ToV45(const UserRecordV44& oldRecord, UserRecordV45& newRecord) {
  newRecord.head = oldRecord.head;
  newRecord.entries1 = oldRecord.entries1;
  newRecord.middle = oldRecord.middle;
  // Exact: every 16-bit integer is representable as a single-precision real.
  newRecord.real1.set(static_cast<float>(oldRecord.int2.value()));
  newRecord.tail = oldRecord.tail;
}

void ConvertUserRecordV45ToV47(const UserRecordV45& oldRecord, UserRecordV47& newRecord) {
  newRecord.head = oldRecord.head;
  for (std::size_t k = 0; k < newRecord.entries1.size(); ++k) {
    newRecord.entries1[k].common = oldRecord.entries1[k].common;
    newRecord.entries1[k].int4.set(-1);
  }
  newRecord.middle = oldRecord.middle;
  // Moved as bytes: a second trip through float could alter NaN payloads.
  newRecord.real1 = oldRecord.real1;
  newRecord.tail = oldRecord.tail;
}

}  // namespace quelbra
