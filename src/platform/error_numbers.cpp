#include "platform/error_numbers.h"

#include <array>
#include <concepts>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/enum_rows.h"
#include "platform/system_call.h"

namespace quelbra {

namespace {

struct MeaningRow {
  ErrorNumber value;
  std::string_view meaning;
};
constexpr std::array<MeaningRow, 14> kMeanings = {{
    {ErrorNumber::IllegalFunctionCall, "illegal function call"},
    {ErrorNumber::Overflow, "overflow"},
    {ErrorNumber::DeviceFault, "device fault"},
    {ErrorNumber::FileNotFound, "file not found"},
    {ErrorNumber::DeviceIoError, "device input/output error"},
    {ErrorNumber::FileAlreadyExists, "file already exists"},
    {ErrorNumber::DiskFull, "disk full"},
    {ErrorNumber::BadRecordNumber, "bad record number"},
    {ErrorNumber::TooManyFiles, "too many files"},
    {ErrorNumber::DeviceUnavailable, "device unavailable"},
    {ErrorNumber::PermissionDenied, "permission denied"},
    {ErrorNumber::DiskNotReady, "disk not ready"},
    {ErrorNumber::DiskMediaError, "disk-media error"},
    {ErrorNumber::PathFileAccessError, "path/file access error"},
}};
static_assert(RowsInOrderOfValue(kMeanings), "the meanings in the order of their numbers");

constexpr const MeaningRow* MeaningOf(ErrorNumber number) {
  for (const MeaningRow& row : kMeanings) {
    if (row.value == number) return &row;
  }
  return nullptr;
}

constexpr bool HasMeaning(ErrorNumber number) { return MeaningOf(number) != nullptr; }

constexpr std::size_t kOperations = static_cast<std::size_t>(FileOperation::Inspect) + 1;

// A row takes its cause, its keyword and, for a cause that a system's error gives, a number for
// each operation: a row short of a number fails to compile.
struct CauseRow {
  ErrorCause value;
  std::string_view keyword;
  std::array<ErrorNumber, kOperations> numbers;  // in the order of FileOperation

  template <std::same_as<int>... Numbers>
  consteval CauseRow(ErrorCause rowCause, std::string_view rowKeyword, Numbers... rowNumbers)
      : value(rowCause), keyword(rowKeyword), numbers{static_cast<ErrorNumber>(rowNumbers)...} {
    static_assert(sizeof...(Numbers) == kOperations || sizeof...(Numbers) == 0,
                  "a number for each operation, or none");
  }
};

// 5 illegal function call, 25 device fault, 53 file not found, 57 device I/O error, 58 file
// already exists, 61 disk full, 67 too many files, 68 device unavailable, 70 permission denied,
// 71 disk not ready, 72 disk media error, 75 path/file access error.
// A search reports only failures of the disk, or no handle left to search with. A rename that
// finds no room for the entry under its new name says too many files, as creating one does.
// clang-format off
constexpr CauseRow kCauses[] = {
    //                                                      Search  Create  Write   Remove
    //                                                          Open    Read    Rename  Inspect
    {ErrorCause::NotFound,          "not-found",            57, 53, 53, 53, 53, 53, 53, 53},
    {ErrorCause::Exists,            "exists",               57, 75, 58, 75, 75, 58, 75, 75},
    {ErrorCause::DirectoryInTheWay, "directory-in-the-way", 57, 75, 75, 75, 75, 58, 75, 75},
    {ErrorCause::AccessDenied,      "no-permission",        57, 75, 75, 75, 75, 75, 75, 75},
    {ErrorCause::NoSpace,           "disk-full",            57, 75, 67, 75, 61, 67, 75, 75},
    {ErrorCause::TooLarge,          "too-large",            57, 75, 75, 75, 61,  5, 75, 75},
    {ErrorCause::TooManyOpen,       "too-many-open",        67, 67, 67, 75, 75,  5, 75, 75},
    {ErrorCause::IoFault,           "device-error",         57, 57, 57, 57, 25, 57, 57, 57},
    {ErrorCause::WriteFault,        "write-fault",          25, 25, 25, 25, 25, 25, 25, 25},
    {ErrorCause::ReadFault,         "read-fault",           57, 57, 57, 57, 57, 57, 57, 57},
    {ErrorCause::DeviceGone,        "device-gone",          68, 68, 68, 68, 68, 68, 68, 68},
    {ErrorCause::NotReady,          "not-ready",            71, 71, 71, 71, 71, 71, 71, 71},
    {ErrorCause::MediaError,        "media-error",          72, 72, 72, 72, 72, 72, 72, 72},
    {ErrorCause::ReadOnlyVolume,    "read-only-volume",     70, 70, 70, 70, 70, 70, 70, 70},
    {ErrorCause::InUse,             "in-use",               70, 70, 70, 70, 70, 70, 70, 70},
    {ErrorCause::Other,             "other",                57, 75, 75, 75, 75,  5, 75, 75},
    // Each raise of the program's own findings gives its number.
    {ErrorCause::ReadOnlyFile,        "read-only"},
    {ErrorCause::Protected,           "protected"},
    {ErrorCause::NotAFile,            "not-a-file"},
    {ErrorCause::HeldByAnother,       "held"},
    {ErrorCause::Locked,              "locked"},
    {ErrorCause::RecordLimit,         "record-limit"},
    {ErrorCause::BadRecordNumber,     "bad-record-number"},
    {ErrorCause::ReleaseContradicted, "release-contradicted"},
};
// clang-format on

constexpr std::size_t kCausesWithNumbers = static_cast<std::size_t>(ErrorCause::Other) + 1;

static_assert(RowPerValue(kCauses, ErrorCause::ReleaseContradicted),
              "a row for each cause, in the order of ErrorCause");

// Each cause with a keyword of its own, with numbers where a system gives it, each number one
// that has its meaning.
constexpr bool RowsComplete() {
  for (std::size_t row = 0; row < std::size(kCauses); ++row) {
    for (std::size_t other = 0; other < row; ++other) {
      if (kCauses[other].keyword == kCauses[row].keyword) return false;
    }
    if ((kCauses[row].numbers[0] != ErrorNumber{}) != (row < kCausesWithNumbers)) return false;
    if (row < kCausesWithNumbers) {
      for (const ErrorNumber number : kCauses[row].numbers) {
        if (!HasMeaning(number)) return false;
      }
    }
  }
  return true;
}
static_assert(RowsComplete(), "a keyword of its own for each cause, and numbers that have a meaning");

}  // namespace

ErrorNumber ErrorNumberFor(ErrorCause cause, FileOperation operation) {
  const auto row = static_cast<std::size_t>(cause);
  if (row >= kCausesWithNumbers) return ErrorNumber::PathFileAccessError;
  return kCauses[row].numbers[static_cast<std::size_t>(operation)];
}

ErrorNumber ErrorNumberFor(int error, FileOperation operation) {
  return ErrorNumberFor(CauseOf(error), operation);
}

std::string_view ErrorMeaning(ErrorNumber number) {
  const MeaningRow* row = MeaningOf(number);
  return row != nullptr ? row->meaning : "unknown error";
}

std::string_view CauseKeyword(ErrorCause cause) { return RowWithValue(kCauses, cause).keyword; }

void RaiseForErrno(FileOperation operation, std::string_view name, std::string_view newName) {
  const int error = LastPlatformError();
  const ErrorCause cause = CauseOf(error);
  Raise({ErrorNumberFor(cause, operation),
         CannotText(operation, name, newName) + ": " + SystemErrorText(error), cause, operation,
         std::string(name), std::string(newName)});
}

void RaiseForErrnoDoing(FileOperation operation, std::string_view action) {
  const int error = LastPlatformError();
  const ErrorCause cause = CauseOf(error);
  Raise({ErrorNumberFor(cause, operation), "cannot " + std::string(action) + ": " + SystemErrorText(error),
         cause, operation});
}

std::string CannotText(FileOperation operation, std::string_view name, std::string_view newName) {
  const std::string file(name);
  switch (operation) {
    case FileOperation::Search:
      return "cannot read the directory";
    case FileOperation::Open:
      return "cannot open " + file;
    case FileOperation::Create:
      return "cannot create " + file;
    case FileOperation::Read:
      return "cannot read " + file;
    case FileOperation::Write:
      return "cannot write " + file;
    case FileOperation::Rename:
      return "cannot rename " + file + " to " + std::string(newName);
    case FileOperation::Remove:
      return "cannot delete " + file;
    case FileOperation::Inspect:
      return "cannot read the attributes of " + file;
  }
  return "cannot use " + file;
}

}  // namespace quelbra
