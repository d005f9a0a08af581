/*
 * Records each change as withheld in the model shared with the directory it is built over, and
 * rolls that model back on destruction to the mark taken at construction.
 */
#include "platform/directory.h"
#include "platform/directory_model.h"

namespace quelbra {

Rehearsal::Rehearsal(const Directory& under) : Directory(ModelOf(under)), mark_(Model().Mark()) {}

Rehearsal::~Rehearsal() { Model().RollBack(mark_); }

void Rehearsal::Rename(const std::string& from, const std::string& to) { WithheldMove(from, to); }

void Rehearsal::Remove(const DirectoryEntry& entry, NameKind, Flush) { WithheldRemoval(entry.name); }

bool Rehearsal::Replace(const std::string& data, const std::string& temporary, const std::string& backup,
                        bool backupLinked, const FileIdentity&) {
  // A linked backup already occupies its name, so it goes first; then data moves to backup, which
  // frees data for the temporary file.
  if (backupLinked) WithheldRemoval(backup);
  WithheldMove(data, backup);
  WithheldMove(temporary, data);
  return true;
}

FileHandle Rehearsal::Open(const DirectoryEntry& entry, bool) {
  return AddWithheld(entry.name, entry.length, false);
}

FileHandle Rehearsal::Create(const std::string& name, std::optional<FileHandle>) {
  WithheldCreation(name);
  return AddWithheld(name, 0, true);
}

}  // namespace quelbra
