// The open files of every directory, by handle: the name and length that the model learns when a
// file is let go, and the name that a failure reports.
#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "platform/directory.h"
#include "platform/directory_model.h"
#include "platform/error_numbers.h"
#include "platform/run_time_error.h"
#include "platform/system_call.h"
#include "platform/system_files.h"

namespace quelbra {

namespace {

struct OpenFile {
  std::string name;
  std::uint64_t length = 0;
  bool created = false;
  bool withheld = false;
  bool written = false;
};
struct OpenFiles {
  std::map<std::intptr_t, OpenFile> byHandle;
  // Withheld files get handles that no system gives out.
  std::intptr_t nextWithheldHandle = -2;
  // The last file let go, as its close, which comes after, may still fail and name it.
  std::pair<std::intptr_t, std::string> forgotten;
};
OpenFiles openFiles;

OpenFile* Known(FileHandle file) {
  const auto at = openFiles.byHandle.find(file.value);
  return at == openFiles.byHandle.end() ? nullptr : &at->second;
}

// A handle that the system gave and the open-file table does not hold yet: where taking it in
// fails (no memory left), it is let go, so that the error trap leaves no file open.
class Unregistered {
 public:
  explicit Unregistered(FileHandle handle) : handle_(handle) {}
  ~Unregistered() {
    if (!kept_) os::Abandon(handle_);
  }
  Unregistered(const Unregistered&) = delete;
  Unregistered& operator=(const Unregistered&) = delete;
  void Keep() { kept_ = true; }

 private:
  FileHandle handle_;
  bool kept_ = false;
};

}  // namespace

std::string os::NameOfOpenFile(FileHandle file) {
  if (const OpenFile* known = Known(file)) return known->name;
  return openFiles.forgotten.first == file.value ? openFiles.forgotten.second : "a file";
}

void Directory::TakeIn(FileHandle handle, std::string name, std::uint64_t length, bool created) {
  Unregistered pending(handle);
  openFiles.byHandle[handle.value] = {std::move(name), length, created};
  pending.Keep();
}

FileHandle Directory::AddWithheld(std::string name, std::uint64_t length, bool created) {
  const FileHandle handle{openFiles.nextWithheldHandle--};
  openFiles.byHandle.emplace(handle.value, OpenFile{std::move(name), length, created, true});
  return handle;
}

std::optional<std::string> Directory::NameOfOpen(FileHandle file) const {
  const OpenFile* known = Known(file);
  return known != nullptr ? std::optional(known->name) : std::nullopt;
}

void Directory::OwnerRefused(const std::string& name) { ownerRefused_ = name; }

// The model learns the length that the run's own writes gave a file when it is let go; a file
// only read may be let go after another has taken its name.
void Directory::LetGo(FileHandle file) {
  const auto at = openFiles.byHandle.find(file.value);
  if (at == openFiles.byHandle.end()) return;
  OpenFile closed = std::move(at->second);
  openFiles.byHandle.erase(at);
  openFiles.forgotten = {file.value, closed.name};
  if (closed.created || closed.written) Model().SetLength(closed.name, closed.length);
  if (closed.withheld && closed.created) ClosedWithheld(closed.name, closed.length);
}

std::optional<OpenedFile> Directory::OpenExistingFile(std::string_view name) {
  const auto entry = FileEntry(name);
  if (!entry) return std::nullopt;
  // The system refuses to open an immutable or append-only file for writing; the run only reads
  // it, and its attribute stops the run where the file would be renamed.
  const bool readOnly = entry->readOnly || entry->protection != Protection::None;
  return OpenedFile{Open(*entry, readOnly), readOnly};
}

std::optional<FileHandle> Directory::OpenToCompare(std::string_view name) {
  const auto entry = FileEntry(name);
  if (!entry) return std::nullopt;
  const auto disk = DiskName(entry->name);
  if (!disk) return std::nullopt;
  const OpenedFile opened = os::OpenExisting(*disk, true);
  TakeIn(opened.handle, entry->name, entry->length, false);
  return opened.handle;
}

bool Directory::CanOpenToCompare(std::string_view name) const {
  const auto entry = FileEntry(name);
  const auto disk = entry ? DiskName(entry->name) : std::nullopt;
  return disk && os::Refusal(os::Access::ReadFile, *disk) == 0;
}

FileHandle Directory::CreateNewFile(std::string_view name, std::optional<FileHandle> like) {
  CheckNameIsFree(name);
  const std::string path(name);
  const FileHandle handle = Create(path, like);
  DirectoryEntry entry;
  entry.name = path;
  entry.kind = EntryKind::File;
  Model().Add(std::move(entry));
  return handle;
}

std::optional<OwnerChange> Directory::TakeOwnerChange() {
  if (!ownerRefused_) return std::nullopt;
  OwnerChange change{std::move(*ownerRefused_), os::RunnerName()};
  ownerRefused_.reset();
  return change;
}

bool Directory::IsWithheld(FileHandle file) const {
  const OpenFile* known = Known(file);
  return known != nullptr && known->withheld;
}

FileIdentity Directory::IdentityOf(FileHandle file) const {
  if (IsWithheld(file)) return {};
  return os::Identity(file);
}

std::uint64_t Directory::FileLength(FileHandle file) const {
  if (IsWithheld(file)) return Known(file)->length;
  return os::Length(file);
}

std::size_t Directory::ReadFileAt(FileHandle file, std::uint64_t offset, std::span<unsigned char> buffer) {
  // A withheld file reads nothing: its records are all zeros.
  if (IsWithheld(file)) return 0;
  return os::ReadAt(file, offset, buffer);
}

void Directory::WriteFileAt(FileHandle file, std::uint64_t offset, std::span<const unsigned char> bytes) {
  OpenFile* known = Known(file);
  const std::uint64_t end = offset + bytes.size();
  if (known != nullptr) known->written = true;
  if (known != nullptr && known->withheld) {
    const Growth growth = GrowWithheld(known->name, known->length, std::max(known->length, end));
    known->length = growth.length;
    if (growth.error != 0) {
      SetPlatformError(growth.error);
      RaiseForErrno(FileOperation::Write, known->name);
    }
    return;
  }
  os::WriteAt(file, offset, bytes);
  if (known != nullptr) known->length = std::max(known->length, end);
}

void Directory::StartWriteBack(FileHandle file, std::uint64_t offset, std::uint64_t length) {
  if (!IsWithheld(file)) os::StartWriteBack(file, offset, length);
}

void Directory::SyncFile(FileHandle file) {
  if (!IsWithheld(file)) os::Sync(file);
}

void Directory::CloseFile(FileHandle file) {
  const bool withheld = IsWithheld(file);
  LetGo(file);
  if (!withheld) os::Close(file);
}

void Directory::AbandonFile(FileHandle file) {
  const bool withheld = IsWithheld(file);
  LetGo(file);
  if (!withheld) os::Abandon(file);
}

}  // namespace quelbra
