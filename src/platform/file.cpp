#include "platform/file.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/directory.h"
#include "platform/directory_model.h"
#include "platform/error_numbers.h"
#include "platform/names.h"
#include "platform/run_time_error.h"
#include "platform/system_call.h"
#include "platform/system_files.h"

namespace quelbra {

namespace {

// What the model keeps of an open file: its name and its length as the run's writes leave it.
// In a plan no file is opened at all, and these are the files.
struct OpenFile {
  std::string name;
  std::uint64_t length = 0;
  bool created = false;
  bool withheld = false;
  bool written = false;
};
struct OpenFiles {
  std::map<std::intptr_t, OpenFile> byHandle;
  // A plan's files get handles that no system gives out.
  std::intptr_t nextWithheldHandle = -2;
  // The last file let go, as its close, which comes after, may still fail and name it.
  std::pair<std::intptr_t, std::string> forgotten;
  // A file created whose owner could not be that of the file it replaces.
  std::optional<std::string> ownerRefused;
};
OpenFiles openFiles;

OpenFile* Known(FileHandle file) {
  const auto at = openFiles.byHandle.find(file.value);
  return at == openFiles.byHandle.end() ? nullptr : &at->second;
}

bool IsWithheld(FileHandle file) {
  const OpenFile* known = Known(file);
  return known != nullptr && known->withheld;
}

FileHandle AddWithheld(OpenFile file) {
  const FileHandle handle{openFiles.nextWithheldHandle--};
  file.withheld = true;
  openFiles.byHandle.emplace(handle.value, std::move(file));
  return handle;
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

// The model learns the length that the run's own writes gave a file when it is let go; a file
// only read may be let go after another has taken its name.
void Forget(FileHandle file) {
  const auto at = openFiles.byHandle.find(file.value);
  if (at == openFiles.byHandle.end()) return;
  OpenFile closed = std::move(at->second);
  openFiles.byHandle.erase(at);
  openFiles.forgotten = {file.value, closed.name};
  if (closed.created || closed.written) model::SetLength(closed.name, closed.length);
  if (closed.withheld && closed.created) {
    model::Tell({WithheldChange::Kind::Written, closed.name, {}, closed.length});
  }
}

}  // namespace

std::string os::NameOfOpenFile(FileHandle file) {
  if (const OpenFile* known = Known(file)) return known->name;
  return openFiles.forgotten.first == file.value ? openFiles.forgotten.second : "a file";
}

std::optional<OpenedFile> OpenExistingFile(std::string_view name) {
  const auto entry = FileEntry(name);
  if (!entry) return std::nullopt;
  // The system refuses to open an immutable or append-only file for writing; the run only reads
  // it, and its attribute stops the run where the file would be renamed.
  const bool readOnly = entry->readOnly || entry->protection != Protection::None;
  if (!model::MakesChanges()) {
    const auto disk = model::DiskName(entry->name);
    if (const int refusal = disk ? os::Refusal(os::Access::ReadFile, *disk) : 0) {
      SetPlatformError(refusal);
      RaiseForErrno(FileOperation::Open, entry->name);
    }
    return OpenedFile{AddWithheld({entry->name, entry->length}), readOnly};
  }
  const OpenedFile opened = os::OpenExisting(entry->name, readOnly);
  Unregistered pending(opened.handle);
  openFiles.byHandle[opened.handle.value] = {entry->name, entry->length};
  pending.Keep();
  return opened;
}

std::optional<FileHandle> OpenToCompare(std::string_view name) {
  const auto entry = FileEntry(name);
  if (!entry) return std::nullopt;
  const auto disk = model::DiskName(entry->name);
  if (!disk) return std::nullopt;
  const OpenedFile opened = os::OpenExisting(*disk, true);
  Unregistered pending(opened.handle);
  openFiles.byHandle[opened.handle.value] = {entry->name, entry->length};
  pending.Keep();
  return opened.handle;
}

bool CanOpenToCompare(std::string_view name) {
  const auto entry = FileEntry(name);
  const auto disk = entry ? model::DiskName(entry->name) : std::nullopt;
  return disk && os::Refusal(os::Access::ReadFile, *disk) == 0;
}

void RefuseIfHeldByAnother(std::string_view name) {
  const auto entry = FileEntry(name);
  if (!entry) return;
  const auto disk = model::DiskName(entry->name);
  if (!disk || !os::HeldByAnother(*disk)) return;
  const std::string shown = LowerCase(entry->name);
  Raise({ErrorNumber::PermissionDenied, shown + " is open in another program", ErrorCause::HeldByAnother,
         std::nullopt, shown});
}

FileHandle CreateNewFile(std::string_view name, std::optional<FileHandle> like) {
  CheckNameIsFree(name);
  const std::string path(name);
  model::CheckChangeOnSystem(os::Access::ChangeDirectory, path, FileOperation::Create);
  if (!model::MakesChanges()) {
    if (!model::TakeFileEntry()) {
      SetPlatformError(DiskFullError());
      RaiseForErrno(FileOperation::Create, path);
    }
    model::Tell({WithheldChange::Kind::Create, path, {}});
    model::AddFile(path);
    if (const OpenFile* model = like ? Known(*like) : nullptr) {
      const auto disk = model::DiskName(model->name);
      if (disk && os::OwnerWouldBeRefused(*disk)) openFiles.ownerRefused = path;
    }
    return AddWithheld({path, 0, true});
  }
  const os::Created created = os::Create(path, like);
  Unregistered pending(created.handle);
  model::AddFile(path);
  openFiles.byHandle[created.handle.value] = {path, 0, true};
  pending.Keep();
  if (created.ownerRefused) openFiles.ownerRefused = path;
  return created.handle;
}

std::optional<OwnerChange> TakeOwnerChange() {
  if (!openFiles.ownerRefused) return std::nullopt;
  OwnerChange change{std::move(*openFiles.ownerRefused), os::RunnerName()};
  openFiles.ownerRefused.reset();
  return change;
}

bool FileIsWithheld(FileHandle file) { return IsWithheld(file); }

FileIdentity IdentityOf(FileHandle file) {
  if (IsWithheld(file)) return {};
  return os::Identity(file);
}

FileIdentity IdentityOfFile(std::string_view name) {
  const auto entry = FileEntry(name);
  const auto disk = entry ? model::DiskName(entry->name) : std::nullopt;
  if (!disk) return {};
  return os::IdentityOfName(*disk);
}

std::uint64_t FileLength(FileHandle file) {
  if (IsWithheld(file)) return Known(file)->length;
  return os::Length(file);
}

std::size_t ReadFileAt(FileHandle file, std::uint64_t offset, std::span<unsigned char> buffer) {
  // A plan reads nothing: its records are all zeros.
  if (IsWithheld(file)) return 0;
  return os::ReadAt(file, offset, buffer);
}

void WriteFileAt(FileHandle file, std::uint64_t offset, std::span<const unsigned char> bytes) {
  OpenFile* known = Known(file);
  const std::uint64_t end = offset + bytes.size();
  if (known != nullptr) known->written = true;
  if (known != nullptr && known->withheld) {
    // The run's write fills what is left of the disk, or what the file-size limit leaves of the
    // file, and then fails: the file keeps that length.
    const std::uint64_t wanted = std::max(known->length, end);
    const auto limit = model::FileSizeLimit();
    const std::uint64_t allowed = limit ? std::min(wanted, std::max(known->length, *limit)) : wanted;
    known->length = model::TakeSpace(known->name, known->length, allowed);
    if (known->length < allowed || allowed < wanted) {
      SetPlatformError(known->length < allowed ? DiskFullError() : FileTooLargeError());
      RaiseForErrno(FileOperation::Write, known->name);
    }
    return;
  }
  os::WriteAt(file, offset, bytes);
  if (known != nullptr) known->length = std::max(known->length, end);
}

void StartWriteBack(FileHandle file, std::uint64_t offset, std::uint64_t length) {
  if (!IsWithheld(file)) os::StartWriteBack(file, offset, length);
}

void SyncFile(FileHandle file) {
  if (!IsWithheld(file)) os::Sync(file);
}

void CloseFile(FileHandle file) {
  const bool withheld = IsWithheld(file);
  Forget(file);
  if (!withheld) os::Close(file);
}

void AbandonFile(FileHandle file) {
  const bool withheld = IsWithheld(file);
  Forget(file);
  if (!withheld) os::Abandon(file);
}

}  // namespace quelbra
