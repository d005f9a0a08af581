#include "platform/name_taken.h"

namespace quelbra {

NameTaker NameTakerOf(const DirectoryEntry& entry) {
  switch (entry.kind) {
    case EntryKind::Directory:
      return NameTaker::Directory;
    case EntryKind::Other:
      return NameTaker::LinkOrSpecialFile;
    case EntryKind::File:
      break;
  }
  return entry.hidden ? NameTaker::HiddenFile : NameTaker::OtherFile;
}

std::string_view TakerWords(NameTaker taker) {
  switch (taker) {
    case NameTaker::Directory:
      return "a directory";
    case NameTaker::LinkOrSpecialFile:
      return "a link or special file";
    case NameTaker::HiddenFile:
      return "a hidden file";
    case NameTaker::OtherFile:
      break;
  }
  return "another file";
}

}  // namespace quelbra
