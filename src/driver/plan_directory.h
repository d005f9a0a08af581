// The directory as a plan plays the run on it: every change checked as it would be made (against
// the model, and against the system: the read-only attribute, the rights of the effective user,
// a read-only mount, the room left), raising what it would raise, then told to the plan and
// applied to the model only, and taken back at the plan's end. Record files read nothing and
// count the bytes written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/directory.h"
#include "platform/volume.h"

namespace quelbra {

// A change that a plan withholds, as it is told to the plan.
struct WithheldChange {
  enum class Kind {
    Remove,   // name
    Rename,   // name to newName
    Create,   // name, a new file
    Written,  // name, a created file closed with `length` bytes
    Replace,  // newName (the temporary file) put in the place of name, name kept as backupName
    NoRoom,   // name, a created file, cannot grow by `length` bytes of the disk: `free` are left
  };
  WithheldChange(Kind kind, std::string name, std::string newName = {}, std::uint64_t length = 0)
      : kind(kind), name(std::move(name)), newName(std::move(newName)), length(length) {}
  Kind kind;
  std::string name;
  std::string newName;
  std::uint64_t length = 0;
  std::string backupName;
  std::uint64_t free = 0;
};

// Who learns the changes withheld, in the order in which the run would make them.
class ChangeListener {
 public:
  virtual void Tell(const WithheldChange& change) = 0;

 protected:
  ChangeListener() = default;
  ~ChangeListener() = default;
  ChangeListener(const ChangeListener&) = default;
  ChangeListener& operator=(const ChangeListener&) = default;
};

class PlanDirectory final : public Rehearsal {
 public:
  // Over the run's directory; `listener` nullptr where the changes are told to no one (a
  // scripted run's play). The room left is read at once, as the plan starts to play.
  PlanDirectory(const Directory& under, ChangeListener* listener);

  // What the plan counts as left for the files it would write, as it is now.
  [[nodiscard]] const VolumeRoom& Room() const { return room_; }

 private:
  void Rename(const std::string& from, const std::string& to) override;
  void Remove(const DirectoryEntry& entry, NameKind kind, Flush flush) override;
  [[nodiscard]] bool Replace(const std::string& data, const std::string& temporary, const std::string& backup,
                             bool backupLinked, const FileIdentity& converted) override;
  [[nodiscard]] FileHandle Open(const DirectoryEntry& entry, bool readOnly) override;
  [[nodiscard]] FileHandle Create(const std::string& name, std::optional<FileHandle> like) override;
  [[nodiscard]] Growth GrowWithheld(const std::string& name, std::uint64_t from, std::uint64_t to) override;
  void ClosedWithheld(const std::string& name, std::uint64_t length) override;

  void Tell(const WithheldChange& change);
  // What a file of this length takes of the disk, rounded up to the unit.
  [[nodiscard]] std::uint64_t Occupied(std::uint64_t length) const;
  // A file grows from one length to another on the space still free: the length that it
  // reaches, less than newLength where it does not fit, as a write on a full disk fills the
  // units left before it fails; the plan then learns how much the file needed and how much was
  // free.
  [[nodiscard]] std::uint64_t TakeSpace(const std::string& name, std::uint64_t oldLength,
                                        std::uint64_t newLength);

  ChangeListener* listener_;
  VolumeRoom room_;
};

}  // namespace quelbra
