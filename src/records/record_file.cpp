#include "records/record_file.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <memory>
#include <string>

#include "platform/error_numbers.h"
#include "platform/run_time_error.h"

namespace quelbra {

namespace {
// Sequential reads are served from one read-ahead block and sequential writes gathered in one
// write-behind block of this size, so a record costs no system call of its own.
constexpr std::size_t kBlockSize = 256 * 1024;
// Written data is handed to the disk in steps of this size while the conversion goes on, so that
// the disk works alongside it and the closing fsync finds less left to do.
constexpr std::uint64_t kWriteBackStep = 1024 * 1024;
// Two record files are open at the most: a conversion's source and its result (the size test's
// file is closed before a conversion opens any). The result is closed before the replace, the
// source after it.
constexpr std::size_t kRegistrySize = 2;
}  // namespace

class RecordFile {
 public:
  std::string name;
  std::size_t recordLength = 0;
  Directory* directory = nullptr;
  FileHandle handle;
  bool open = false;
  bool readOnly = false;
  bool written = false;
  // A flush or sync failed and was reported: closing must not try it a second time.
  bool failed = false;

  std::unique_ptr<unsigned char[]> block;
  std::uint64_t blockOffset = 0;
  std::size_t blockFill = 0;
  bool blockHoldsWrites = false;
  // Where the bytes not yet handed to the disk begin.
  std::uint64_t writeBackFrom = 0;
};

namespace {

std::array<RecordFile, kRegistrySize> registry;

RecordFile& FreeSlot() {
  const auto slot =
      std::find_if(registry.begin(), registry.end(), [](const RecordFile& f) { return !f.open; });
  if (slot == registry.end()) Raise(ErrorNumber::TooManyFiles, ErrorCause::TooManyOpen);
  return *slot;
}

RecordFile& Register(RecordFile& slot, Directory& directory, std::string_view name, int recordLength,
                     OpenedFile opened) {
  assert(recordLength >= 1 && recordLength <= 32767);
  if (!slot.block) slot.block = std::make_unique<unsigned char[]>(kBlockSize);
  slot.name = name;
  slot.recordLength = static_cast<std::size_t>(recordLength);
  slot.directory = &directory;
  slot.handle = opened.handle;
  slot.readOnly = opened.readOnly;
  slot.open = true;
  slot.written = false;
  slot.failed = false;
  slot.blockOffset = 0;
  slot.blockFill = 0;
  slot.blockHoldsWrites = false;
  slot.writeBackFrom = 0;
  return slot;
}

std::uint64_t OffsetOf(const RecordFile& file, std::int32_t recordNumber) {
  if (recordNumber < 1) Raise(ErrorNumber::BadRecordNumber, ErrorCause::BadRecordNumber);
  return static_cast<std::uint64_t>(recordNumber - 1) * file.recordLength;
}

void FlushWrites(RecordFile& file) {
  if (!file.blockHoldsWrites) return;
  const std::span<const unsigned char> bytes(file.block.get(), file.blockFill);
  // The block is given up before the write, so a failure is reported once and never retried.
  file.blockHoldsWrites = false;
  file.blockFill = 0;
  file.failed = true;
  file.directory->WriteFileAt(file.handle, file.blockOffset, bytes);
  const auto end = file.blockOffset + bytes.size();
  file.writeBackFrom = std::min(file.writeBackFrom, file.blockOffset);
  if (end - file.writeBackFrom >= kWriteBackStep) {
    file.directory->StartWriteBack(file.handle, file.writeBackFrom, end - file.writeBackFrom);
    file.writeBackFrom = end;
  }
  file.failed = false;
}

void Release(RecordFile& file) {
  file.open = false;
  file.blockFill = 0;
  file.blockHoldsWrites = false;
}

void Abandon(RecordFile& file) {
  Release(file);
  file.directory->AbandonFile(file.handle);
}

}  // namespace

RecordFile& OpenRecordFile(Directory& directory, std::string_view name, int recordLength) {
  RecordFile& slot = FreeSlot();
  const auto opened = directory.OpenExistingFile(name);
  if (!opened)
    Raise({ErrorNumber::FileNotFound, CannotText(FileOperation::Open, name) + ": the file is gone",
           ErrorCause::NotFound, FileOperation::Open, std::string(name)});
  return Register(slot, directory, name, recordLength, *opened);
}

RecordFile& CreateRecordFile(Directory& directory, std::string_view name, int recordLength,
                             const RecordFile& like) {
  RecordFile& slot = FreeSlot();
  return Register(slot, directory, name, recordLength,
                  OpenedFile{directory.CreateNewFile(name, like.handle), false});
}

bool RecordFileIsWithheld(const RecordFile& file) { return file.directory->IsWithheld(file.handle); }

FileIdentity RecordFileIdentity(const RecordFile& file) { return file.directory->IdentityOf(file.handle); }

std::uint64_t RecordFileLength(RecordFile& file) {
  const auto stored = file.directory->FileLength(file.handle);
  return file.blockHoldsWrites ? std::max(stored, file.blockOffset + file.blockFill) : stored;
}

void ReadRecord(RecordFile& file, std::int32_t recordNumber, std::span<unsigned char> record) {
  assert(record.size() == file.recordLength);
  const auto present = ReadRecords(file, recordNumber, 1);
  std::copy(present.begin(), present.end(), record.begin());
}

std::span<const unsigned char> ReadRecords(RecordFile& file, std::int32_t recordNumber, std::int32_t count) {
  assert(count >= 1);
  const auto offset = OffsetOf(file, recordNumber);
  FlushWrites(file);
  const bool inBlock =
      offset >= file.blockOffset && offset + file.recordLength <= file.blockOffset + file.blockFill;
  if (!inBlock) {
    file.blockOffset = offset;
    file.blockFill = 0;
    file.blockFill = file.directory->ReadFileAt(file.handle, offset, std::span(file.block.get(), kBlockSize));
  }
  const auto start = static_cast<std::size_t>(offset - file.blockOffset);
  unsigned char* const first = file.block.get() + start;
  const auto present = file.blockFill - std::min(start, file.blockFill);
  if (present < file.recordLength) {
    // Beyond the bytes read, which stay what the block holds; a later read reads again.
    std::fill(first + present, first + file.recordLength, 0);
    return {first, file.recordLength};
  }
  const auto records = std::min<std::size_t>(present / file.recordLength, static_cast<std::size_t>(count));
  return {first, records * file.recordLength};
}

void WriteRecord(RecordFile& file, std::int32_t recordNumber, std::span<const unsigned char> record) {
  assert(record.size() == file.recordLength);
  WriteRecords(file, recordNumber, record);
}

void WriteRecords(RecordFile& file, std::int32_t recordNumber, std::span<const unsigned char> record) {
  assert(record.size() % file.recordLength == 0);
  const auto offset = OffsetOf(file, recordNumber);
  if (file.readOnly)
    Raise({ErrorNumber::PathFileAccessError, "cannot write " + file.name + ": the file is read-only",
           ErrorCause::ReadOnlyFile, FileOperation::Write, file.name});
  if (!file.blockHoldsWrites || offset != file.blockOffset + file.blockFill) {
    FlushWrites(file);
    file.blockOffset = offset;
    file.blockFill = 0;
    file.blockHoldsWrites = true;
  }
  file.written = true;
  // A block ends at a multiple of its size in the file, so that appending writes whole aligned
  // blocks, which the page cache takes in large pieces; a record across that end is split.
  std::size_t done = 0;
  for (;;) {
    const auto capacity = kBlockSize - static_cast<std::size_t>(file.blockOffset % kBlockSize);
    const auto part = std::min(capacity - file.blockFill, record.size() - done);
    std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(done), part, file.block.get() + file.blockFill);
    file.blockFill += part;
    done += part;
    if (file.blockFill < capacity) return;
    const auto next = file.blockOffset + capacity;
    FlushWrites(file);
    if (done == record.size()) return;
    file.blockOffset = next;
    file.blockHoldsWrites = true;
  }
}

void CloseRecordFile(RecordFile& file) {
  if (!file.open) return;
  if (file.failed) {
    Abandon(file);
    return;
  }
  FlushWrites(file);
  if (file.written) {
    file.failed = true;
    file.directory->SyncFile(file.handle);
    file.failed = false;
  }
  Release(file);
  file.directory->CloseFile(file.handle);
}

void CloseAllRecordFiles() {
  for (auto& file : registry) CloseRecordFile(file);
}

void AbandonAllRecordFiles() {
  for (auto& file : registry) {
    if (file.open) Abandon(file);
  }
}

int OpenRecordFileCount() {
  return static_cast<int>(
      std::count_if(registry.begin(), registry.end(), [](const RecordFile& f) { return f.open; }));
}

}  // namespace quelbra
