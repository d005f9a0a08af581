#include "platform/error_numbers.h"

#include <array>
#include <cstdint>
#include <string>

#include "platform/system_call.h"

namespace quelbra {

namespace {

constexpr std::size_t kCauses = static_cast<std::size_t>(ErrorCause::Other) + 1;

struct OperationNumbers {
  FileOperation operation;
  std::array<std::int16_t, kCauses> numbers;  // in the order of ErrorCause
};

// 5 illegal function call, 25 device fault, 53 file not found, 57 device I/O error, 58 file
// already exists, 61 disk full, 67 too many files, 68 device unavailable, 70 permission denied,
// 71 disk not ready, 72 disk media error, 75 path/file access error.
// A search reports only failures of the disk, or no handle left to search with. A rename that
// finds no room for the entry under its new name says too many files, as creating one does.
// clang-format off
constexpr std::array<OperationNumbers, 8> kNumbers = {{
    //                        NotFound    Denied      TooMany     ReadFault   Media       Other
    //                            Exists      NoSpace     IoFault     Gone        ReadOnly
    //                                InTheWay    TooLarge    WriteFault  NotReady    InUse
    {FileOperation::Search,  {57, 57, 57, 57, 57, 57, 67, 57, 25, 57, 68, 71, 72, 70, 70, 57}},
    {FileOperation::Open,    {53, 75, 75, 75, 75, 75, 67, 57, 25, 57, 68, 71, 72, 70, 70, 75}},
    {FileOperation::Create,  {53, 58, 75, 75, 67, 75, 67, 57, 25, 57, 68, 71, 72, 70, 70, 75}},
    {FileOperation::Read,    {53, 75, 75, 75, 75, 75, 75, 57, 25, 57, 68, 71, 72, 70, 70, 75}},
    {FileOperation::Write,   {53, 75, 75, 75, 61, 61, 75, 25, 25, 57, 68, 71, 72, 70, 70, 75}},
    {FileOperation::Rename,  {53, 58, 58, 75, 67,  5,  5, 57, 25, 57, 68, 71, 72, 70, 70,  5}},
    {FileOperation::Remove,  {53, 75, 75, 75, 75, 75, 75, 57, 25, 57, 68, 71, 72, 70, 70, 75}},
    {FileOperation::Inspect, {53, 75, 75, 75, 75, 75, 75, 57, 25, 57, 68, 71, 72, 70, 70, 75}},
}};
// clang-format on

}  // namespace

ErrorNumber ErrorNumberFor(ErrorCause cause, FileOperation operation) {
  for (const auto& row : kNumbers) {
    if (row.operation == operation) {
      return static_cast<ErrorNumber>(row.numbers[static_cast<std::size_t>(cause)]);
    }
  }
  return ErrorNumber::PathFileAccessError;
}

ErrorNumber ErrorNumberFor(int error, FileOperation operation) {
  return ErrorNumberFor(CauseOf(error), operation);
}

void RaiseForErrno(FileOperation operation, std::string_view name, std::string_view newName) {
  const int error = LastPlatformError();
  Raise(ErrorNumberFor(error, operation),
        CannotText(operation, name, newName) + ": " + SystemErrorText(error));
}

void RaiseForErrnoDoing(FileOperation operation, std::string_view action) {
  const int error = LastPlatformError();
  Raise(ErrorNumberFor(error, operation), "cannot " + std::string(action) + ": " + SystemErrorText(error));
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
