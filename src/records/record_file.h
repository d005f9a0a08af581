// Files of fixed-length records, numbered from 1, each of the directory that opened it, with a
// program-wide registry of the open ones so that the error trap can let them go.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/directory.h"
#include "platform/file.h"

namespace quelbra {

class RecordFile;

// Opens the file for reading and writing (for reading only when it is read-only), unchanged;
// raises 53 when no file of that name exists: only CreateRecordFile makes a file.
[[nodiscard]] RecordFile& OpenRecordFile(Directory& directory, std::string_view name, int recordLength);

// Creates a new empty record file; fails when anything exists under that name. It takes the
// permissions (and, run as root, the owner) of `like`, with the owner write bit added.
[[nodiscard]] RecordFile& CreateRecordFile(Directory& directory, std::string_view name, int recordLength,
                                           const RecordFile& like);

// Whether the file is withheld (a plan's): it reads as zeros and writes nothing.
[[nodiscard]] bool RecordFileIsWithheld(const RecordFile& file);

// The file's identity as the system gives it now (platform/file.h).
[[nodiscard]] FileIdentity RecordFileIdentity(const RecordFile& file);

// The length in bytes, with everything written so far counted.
[[nodiscard]] std::uint64_t RecordFileLength(RecordFile& file);

// Record n (from 1); where the file ends inside or before the record, the rest reads as zeros.
void ReadRecord(RecordFile& file, std::int32_t recordNumber, std::span<unsigned char> record);

// Records n, n + 1, ... as they lie in the read-ahead block, at least one and at most `count`:
// the view holds whole records and stays valid up to the next call on the file. Where the file
// ends inside or before record n, that one record is returned with its rest read as zeros.
[[nodiscard]] std::span<const unsigned char> ReadRecords(RecordFile& file, std::int32_t recordNumber,
                                                         std::int32_t count);

// Writes record n, extending the file where it reaches beyond the end.
void WriteRecord(RecordFile& file, std::int32_t recordNumber, std::span<const unsigned char> record);

// Writes whole records from record n on, as WriteRecord writes each of them.
void WriteRecords(RecordFile& file, std::int32_t recordNumber, std::span<const unsigned char> records);

// Closes the file with everything written on stable storage. Closing a closed file does nothing.
void CloseRecordFile(RecordFile& file);
void CloseAllRecordFiles();
// Lets every open record file go without writing or flushing anything more: the records still
// buffered are dropped and the handle closed without reporting. For the error trap, which gives
// the files up, as writing to a disk that failed would only fail again.
void AbandonAllRecordFiles();

// How many record files are open (for the checks of the tests).
[[nodiscard]] int OpenRecordFileCount();

}  // namespace quelbra
