/*
 * Words the failure message for a file operation: only a rename uses the second name, and a failed
 * search names no file at all.
 */
#include <string>

#include "platform/error_numbers.h"

namespace quelbra {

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
  // An operation value that no case lists falls out of the switch to this general wording.
  return "cannot use " + file;
}

}  // namespace quelbra
