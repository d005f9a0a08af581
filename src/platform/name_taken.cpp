/*
 * Sorts a directory entry by what occupies its name; the hidden flag is looked at for regular
 * files only.
 */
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

}  // namespace quelbra
