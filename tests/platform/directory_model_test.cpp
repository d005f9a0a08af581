// The directory model: one listing for a whole run, a search that keeps its place through the
// run's own changes, rehearsals that leave it as it was, the letter-case rule of a file system
// that ignores case, and the owner and mode that a new data file takes from the old one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/directory.h"
#include "platform/file.h"
#include "platform/names.h"
#include "platform/run_time_error.h"
#include "platform/system_call.h"
#include "platform/system_files.h"
#include "support/error_of.h"
#include "support/scratch_directory.h"

namespace quelbra {
namespace {

using Bytes = std::vector<unsigned char>;
using test::ErrorOf;

// The calls made through the fault seam since CountCalls, by kind; one kind may be failed with
// an error.
std::array<int, static_cast<std::size_t>(SystemCallKind::Terminal) + 1> calls;
SystemCallKind failedKind = SystemCallKind::Terminal;
int failure = 0;

void CountCalls(SystemCallKind failKind = SystemCallKind::Terminal, int error = 0) {
  calls = {};
  failedKind = failKind;
  failure = error;
  SetFaultHook([](SystemCallKind kind) {
    ++calls[static_cast<std::size_t>(kind)];
    return kind == failedKind ? failure : 0;
  });
}

int Calls(SystemCallKind kind) { return calls[static_cast<std::size_t>(kind)]; }

using Listed = std::tuple<std::string, EntryKind, bool, bool, std::uint64_t>;

std::vector<Listed> Listing(const Directory& directory) {
  std::vector<Listed> listed;
  for (const DirectoryEntry& entry : directory.List()) {
    listed.emplace_back(entry.name, entry.kind, entry.hidden, entry.readOnly, entry.length);
  }
  return listed;
}

// The directory as it is on the disk: the model dropped and read again.
std::vector<Listed> ListingReadAgain(SystemDirectory& directory) {
  directory.Forget();
  return Listing(directory);
}

class DirectoryModelTest : public test::ScratchDirectory {
 protected:
  void TearDown() override {
    SetFaultHook(nullptr);
    ScratchDirectory::TearDown();
  }
};

// A run's operations, from the installation loop to a conversion's frame, answer from the one
// listing read at the first of them, and leave the model as the disk is.
TEST_F(DirectoryModelTest, OneListingServesAWholeSequenceOfOperations) {
  WriteBytes("help.new", {1});
  WriteBytes("Spells.new", {2});
  WriteBytes("SPELLS.DAT", Bytes(258));
  WriteBytes("spells.bkp", {3});
  WriteBytes("rooms.dat", Bytes(978));
  std::filesystem::create_directory("saves");
  CountCalls();
  static_cast<void>(directory.List());
  const int oneListing = Calls(SystemCallKind::ReadDirectory);
  ASSERT_GT(oneListing, 0);
  directory.Forget();

  CountCalls();
  EXPECT_EQ(directory.FindFirstMatch("*.new"), "help.new");
  directory.RenameFile("help.new", "help.dat");
  EXPECT_EQ(directory.FindFirstMatch("*.new"), "Spells.new");
  EXPECT_EQ(directory.FindFile("spells.dat"), "SPELLS.DAT");
  directory.RemoveFile("spells.new");
  EXPECT_EQ(directory.FindFirstMatch("*.new"), "");
  // The frame: the old backup deleted, the data file renamed to the backup, a new data file.
  directory.RemoveFile("spells.bkp");
  directory.RenameFile("spells.dat", "spells.bkp");
  EXPECT_EQ(ErrorOf([&] { directory.CheckNameIsFree("spells.bkp"); }), ErrorNumber::FileAlreadyExists);
  directory.CheckNameIsFree("spells.dat");
  const auto backup = directory.OpenExistingFile("spells.bkp");
  ASSERT_TRUE(backup);
  EXPECT_EQ(directory.FileLength(backup->handle), 258u);
  const FileHandle created = directory.CreateNewFile("spells.dat", backup->handle);
  directory.WriteFileAt(created, 0, Bytes(216, 7));
  directory.CloseFile(created);
  directory.CloseFile(backup->handle);
  directory.SyncDirectory();
  ASSERT_TRUE(directory.FileEntry("SPELLS.DAT"));
  EXPECT_EQ(directory.FileEntry("SPELLS.DAT")->length, 216u);
  ASSERT_TRUE(directory.EntryTaking("saves"));
  EXPECT_EQ(directory.EntryTaking("saves")->kind, EntryKind::Directory);
  EXPECT_FALSE(directory.IgnoresLetterCase());
  const std::vector<Listed> listed = Listing(directory);

  EXPECT_EQ(Calls(SystemCallKind::ReadDirectory), oneListing);
  SetFaultHook(nullptr);
  EXPECT_EQ(listed, ListingReadAgain(directory));
}

// The search keeps where it found the last match, and the run's own changes move that place: a
// match taken away, and a match that appears before it.
TEST_F(DirectoryModelTest, TheSearchKeepsItsPlaceThroughTheRunsOwnChanges) {
  for (const char* name : {"b.new", "d.new", "f.dat", "h.new"}) WriteBytes(name, {});
  EXPECT_EQ(directory.FindFirstMatch("*.new"), "b.new");
  directory.RenameFile("b.new", "b.dat");
  EXPECT_EQ(directory.FindFirstMatch("*.new"), "d.new");
  directory.RenameFile("f.dat", "a.new");
  EXPECT_EQ(directory.FindFirstMatch("*.new"), "a.new")
      << "a rename made a match before the place of the search";
  directory.RemoveFile("a.new");
  EXPECT_EQ(directory.FindFirstMatch("*.new"), "d.new");
  EXPECT_EQ(directory.FindFirstMatch("h.*"), "h.new");
  directory.RemoveFile("d.new");
  directory.RenameFile("b.dat", "C.NEW");
  EXPECT_EQ(directory.FindFirstMatch("*.new"), "C.NEW");
  directory.RemoveFile("c.new");
  directory.RenameFile("h.new", "h.dat");
  EXPECT_EQ(directory.FindFirstMatch("*.new"), "");
  directory.RenameFile("h.dat", "z.new");
  EXPECT_EQ(directory.FindFirstMatch("*.new"), "z.new") << "a match made after the search had found none";
  directory.CloseFile(directory.CreateNewFile("0.NEW", std::nullopt));
  EXPECT_EQ(directory.FindFirstMatch("*.new"), "0.NEW") << "a file created before the place of the search";
}

// Renames and deletions drawn at random, with a search after each: it finds what a search of the
// whole listing finds, and the model ends as the disk is.
TEST_F(DirectoryModelTest, TheSearchAgreesWithTheWholeListingThroughRandomChanges) {
  const std::vector<std::string> names = {"a.new", "B.NEW", "c.dat", "D.new", "e.new",
                                          "f.dat", "g.NEW", "h.bkp", "i.new", "J.Dat"};
  for (std::size_t i = 0; i < names.size(); i += 2) WriteBytes(names[i], {static_cast<unsigned char>(i)});
  std::mt19937 random(14);
  for (int step = 0; step < 400; ++step) {
    const std::string& name = names[random() % names.size()];
    const std::string& other = names[random() % names.size()];
    try {
      if (random() % 3 == 0) {
        directory.RemoveFile(name);
      } else {
        directory.RenameFile(name, other);
      }
    } catch (const RunTimeError& error) {
      EXPECT_TRUE(error.number == ErrorNumber::FileNotFound || error.number == ErrorNumber::FileAlreadyExists)
          << static_cast<int>(error.number.value_or(ErrorNumber{0}));
    }
    std::string first;
    for (const DirectoryEntry& entry : directory.List()) {
      if (entry.kind == EntryKind::File && !entry.hidden && MatchesPattern("*.new", LowerCase(entry.name))) {
        first = entry.name;
        break;
      }
    }
    ASSERT_EQ(directory.FindFirstMatch("*.new"), first) << "step " << step;
  }
  const std::vector<Listed> listed = Listing(directory);
  EXPECT_EQ(listed, ListingReadAgain(directory));
}

// A rehearsal plays the frame's changes on the model and asks nothing of the system; at its end,
// or when one of its changes raises, the model is as before, search place included, and so is
// the rehearsal's own model at the end of a rehearsal nested in it.
TEST_F(DirectoryModelTest, ARehearsalLeavesTheModelAsItWasEvenWhenItRaises) {
  WriteBytes("data.dat", {1, 2});
  WriteBytes("data.bkp", {3});
  WriteBytes("a.new", {});
  WriteBytes("locked.bkp", {4});
  MakeReadOnly("locked.bkp");
  EXPECT_EQ(directory.FindFirstMatch("*.new"), "a.new");
  const std::vector<Listed> before = Listing(directory);
  CountCalls();
  {
    Rehearsal rehearsal(directory);
    rehearsal.RemoveFile("data.bkp");
    rehearsal.RenameFile("data.dat", "data.bkp");
    rehearsal.CheckNameIsFree("data.dat");
    const std::vector<Listed> outer = Listing(rehearsal);
    {
      Rehearsal nested(rehearsal);
      nested.RenameFile("data.bkp", "data.dat");
      nested.RemoveFile("a.new");
      EXPECT_EQ(nested.FindFile("data.bkp"), "");
      EXPECT_EQ(nested.FindFirstMatch("*.new"), "");
    }
    EXPECT_EQ(Listing(rehearsal), outer);
    rehearsal.RenameFile("a.new", "0.new");
    EXPECT_EQ(rehearsal.FindFile("data.dat"), "");
    EXPECT_EQ(rehearsal.FindFirstMatch("*.new"), "0.new");
  }
  EXPECT_EQ(Listing(directory), before);
  EXPECT_EQ(directory.FindFirstMatch("*.new"), "a.new");
  EXPECT_EQ(ErrorOf([&] {
              Rehearsal rehearsal(directory);
              rehearsal.RemoveFile("data.bkp");
              rehearsal.RenameFile("data.dat", "data.bkp");
              rehearsal.RemoveFile("locked.bkp");
            }),
            ErrorNumber::PathFileAccessError);
  EXPECT_EQ(Listing(directory), before);
  EXPECT_EQ(directory.FindFirstMatch("*.new"), "a.new");
  for (const SystemCallKind kind : {SystemCallKind::Rename, SystemCallKind::Remove, SystemCallKind::Open,
                                    SystemCallKind::Sync, SystemCallKind::ReadDirectory}) {
    EXPECT_EQ(Calls(kind), 0) << "a rehearsal asked the system: kind " << static_cast<int>(kind);
  }
  // What the run does after a rehearsal is done on the model as it was.
  directory.RemoveFile("data.bkp");
  directory.RenameFile("data.dat", "data.bkp");
  SetFaultHook(nullptr);
  EXPECT_EQ(ReadBytes("data.bkp"), (Bytes{1, 2}));
  const std::vector<Listed> listed = Listing(directory);
  EXPECT_EQ(listed, ListingReadAgain(directory));
}

// A file system that ignores letter case, in a mount namespace of this process's own: FAT or
// exFAT through the kernel, or exFAT through FUSE, which numbers each spelling of a name as an
// inode of its own. Skipped where none can be mounted.
class CaseIgnoringFileSystem : public DirectoryModelTest {
 protected:
  void SetUp() override {
    DirectoryModelTest::SetUp();
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "no mount namespace of its own: " << std::strerror(errno);
    }
    if (std::system(MountScript().c_str()) != 0) GTEST_SKIP() << "no " << Wanted() << " can be mounted here";
    mounted_ = true;
    std::filesystem::current_path(path() / "mnt");
    directory.Forget();
  }
  void TearDown() override {
    if (mounted_) {
      std::filesystem::current_path(path());
      directory.Forget();
      EXPECT_EQ(std::system("umount mnt; if [ -f loop ]; then losetup -d \"$(cat loop)\"; fi"), 0);
    }
    DirectoryModelTest::TearDown();
  }

  // Mounts the disk on mnt; the loop device that FUSE needs is noted in `loop`, to be let go
  // afterwards.
  virtual std::string MountScript() const {
    return "exec >/dev/null 2>&1; truncate -s 16M disk.img && mkdir mnt || exit 1; "
           "if mkfs.exfat disk.img; then "
           "  mount -o loop disk.img mnt && exit 0; " +
           kExFatThroughFuse +
           "fi; "
           "mkfs.vfat disk.img && mount -o loop disk.img mnt";
  }
  virtual const char* Wanted() const { return "FAT or exFAT file system"; }

  inline static const std::string kExFatThroughFuse =
      "  if loop=$(losetup -f --show disk.img); then "
      "    mount.exfat-fuse \"$loop\" mnt && { echo \"$loop\" >loop; exit 0; }; "
      "    losetup -d \"$loop\"; "
      "  fi; ";

 private:
  bool mounted_ = false;
};

TEST_F(CaseIgnoringFileSystem, ADirectoryInAnotherLetterCaseTakesTheName) {
  std::filesystem::create_directory("SPELLS.DAT");
  WriteBytes("spells.new", {1});
  EXPECT_TRUE(os::IgnoresLetterCase(os::ReadDirectory()));
  EXPECT_TRUE(directory.IgnoresLetterCase());
  const auto taking = directory.EntryTaking("spells.dat");
  ASSERT_TRUE(taking);
  EXPECT_EQ(taking->name, "SPELLS.DAT");
  EXPECT_EQ(taking->kind, EntryKind::Directory);
  EXPECT_EQ(ErrorOf([&] { directory.CheckNameIsFree("spells.dat"); }), ErrorNumber::FileAlreadyExists);
  CountCalls();
  EXPECT_EQ(ErrorOf([&] { directory.RenameFile("spells.new", "spells.dat"); }),
            ErrorNumber::FileAlreadyExists);
  EXPECT_EQ(Calls(SystemCallKind::Rename), 0) << "the model let the system meet the taken name";
  SetFaultHook(nullptr);
  EXPECT_TRUE(std::filesystem::is_directory("SPELLS.DAT"));
  EXPECT_EQ(ReadBytes("spells.new"), Bytes{1});
}

// exFAT through FUSE, which statfs reports only as FUSE: even an empty directory, where no name
// can be looked up in another letter case, is known to ignore it.
class ExFatThroughFuse : public CaseIgnoringFileSystem {
 protected:
  std::string MountScript() const override {
    return "exec >/dev/null 2>&1; truncate -s 16M disk.img && mkdir mnt && mkfs.exfat disk.img || exit 1; " +
           kExFatThroughFuse + "exit 1";
  }
  const char* Wanted() const override { return "exFAT through FUSE"; }
};

TEST_F(ExFatThroughFuse, AnEmptyDirectoryIgnoresLetterCase) {
  EXPECT_TRUE(os::IgnoresLetterCase(os::ReadDirectory()));
  WriteBytes("1234", {1});
  EXPECT_TRUE(os::IgnoresLetterCase(os::ReadDirectory())) << "a name without letters";
  EXPECT_THAT(Names(), ::testing::ElementsAre("1234"));
}

// The new data file is created in the place of old.dat and takes its owner and its mode with the
// owner write bit added, each changed only where it differs from what the file got.
class NewFileOwnerAndMode : public DirectoryModelTest {
 protected:
  void SetUp() override {
    DirectoryModelTest::SetUp();
    previousMask_ = umask(022);
    WriteBytes("old.dat", {5});
  }
  void TearDown() override {
    umask(previousMask_);
    DirectoryModelTest::TearDown();
  }

  void GiveOld(uid_t owner, gid_t group, mode_t mode) {
    ASSERT_EQ(chown("old.dat", owner, group), 0) << std::strerror(errno);
    ASSERT_EQ(chmod("old.dat", mode), 0);
    directory.Forget();
  }

  // Creates new.dat like old.dat; the error number raised, or 0.
  int CreateLikeOld() {
    const auto like = directory.OpenExistingFile("old.dat");
    if (!like) {
      ADD_FAILURE() << "old.dat not found";
      return -1;
    }
    int raised = 0;
    try {
      directory.CloseFile(directory.CreateNewFile("new.dat", like->handle));
    } catch (const RunTimeError& error) {
      raised = static_cast<int>(error.number.value_or(ErrorNumber{0}));
    }
    directory.CloseFile(like->handle);
    return raised;
  }

  struct stat StatOf(const char* name) {
    struct stat status {};
    EXPECT_EQ(stat(name, &status), 0) << name;
    return status;
  }

 private:
  mode_t previousMask_ = 0;
};

constexpr uid_t kOtherUser = 1234;
constexpr gid_t kOtherGroup = 1235;

struct OwnerModeCase {
  const char* name;
  bool otherUser;
  bool otherGroup;
  mode_t mode;  // of old.dat
  int chowns;
  int chmods;
  mode_t newMode;
};

void PrintTo(const OwnerModeCase& row, std::ostream* out) { *out << row.name; }

class OwnerAndModeCalls : public NewFileOwnerAndMode, public ::testing::WithParamInterface<OwnerModeCase> {};

TEST_P(OwnerAndModeCalls, AreMadeOnlyWhereTheyDiffer) {
  const OwnerModeCase& row = GetParam();
  if ((row.otherUser || row.otherGroup) && geteuid() != 0) GTEST_SKIP() << "only root gives a file away";
  GiveOld(row.otherUser ? kOtherUser : geteuid(), row.otherGroup ? kOtherGroup : getegid(), row.mode);
  CountCalls();
  EXPECT_EQ(CreateLikeOld(), 0);
  EXPECT_EQ(Calls(SystemCallKind::Chown), row.chowns);
  EXPECT_EQ(Calls(SystemCallKind::Chmod), row.chmods);
  SetFaultHook(nullptr);
  const struct stat made = StatOf("new.dat");
  EXPECT_EQ(made.st_uid, row.otherUser ? kOtherUser : geteuid());
  EXPECT_EQ(made.st_gid, row.otherGroup ? kOtherGroup : getegid());
  EXPECT_EQ(made.st_mode & 07777, row.newMode);
  EXPECT_FALSE(directory.TakeOwnerChange());
}

// A file made under umask 022 has mode 0644.
const OwnerModeCase kOwnerModeCases[] = {
    {"SameOwnerAndMode", false, false, 0644, 0, 0, 0644},
    {"ReadOnlyOldFileGetsTheOwnerWriteBitItHasAlready", false, false, 0444, 0, 0, 0644},
    {"OtherMode", false, false, 0640, 0, 1, 0640},
    {"OtherOwner", true, false, 0644, 1, 0, 0644},
    {"OtherGroup", false, true, 0644, 1, 0, 0644},
    {"OtherOwnerAndMode", true, true, 0600, 1, 1, 0600},
};

INSTANTIATE_TEST_SUITE_P(Files, OwnerAndModeCalls, ::testing::ValuesIn(kOwnerModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the system answers a change of owner or mode: a file system without owners or modes
// (ENOSYS, EOPNOTSUPP, which is ENOTSUP here) is no error, a refused owner (EPERM from fchown)
// leaves the runner the owner and is told, and anything else removes the new file again.
struct RefusalCase {
  const char* name;
  SystemCallKind kind;
  int error;
  ErrorNumber raised;  // 0: created
  bool ownerToldRefused;
};

void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.name; }

class OwnerAndModeRefusals : public NewFileOwnerAndMode, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(OwnerAndModeRefusals, AreNoErrorWhereTheFileSystemHasNoneAndTheRefusedOwnerIsTold) {
  const RefusalCase& row = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "only root gives a file away";
  GiveOld(kOtherUser, kOtherGroup, 0640);
  CountCalls(row.kind, row.error);
  EXPECT_EQ(CreateLikeOld(), static_cast<int>(row.raised));
  SetFaultHook(nullptr);
  const auto change = directory.TakeOwnerChange();
  if (row.raised != ErrorNumber{0}) {
    EXPECT_FALSE(std::filesystem::exists("new.dat")) << "a file without its owner or mode was left behind";
    EXPECT_FALSE(directory.FileEntry("new.dat"));
    EXPECT_FALSE(change);
    return;
  }
  const struct stat made = StatOf("new.dat");
  const bool chownRefused = row.kind == SystemCallKind::Chown;
  EXPECT_EQ(made.st_uid, chownRefused ? geteuid() : kOtherUser);
  EXPECT_EQ(made.st_mode & 07777, chownRefused ? 0640u : 0644u);
  ASSERT_EQ(change.has_value(), row.ownerToldRefused);
  if (change) {
    EXPECT_EQ(change->file, "new.dat");
    EXPECT_EQ(change->owner, os::RunnerName());
    EXPECT_FALSE(directory.TakeOwnerChange()) << "told twice";
  }
}

const RefusalCase kRefusalCases[] = {
    {"ChownWithoutOwners", SystemCallKind::Chown, ENOSYS, ErrorNumber{0}, false},
    {"ChownNotSupported", SystemCallKind::Chown, EOPNOTSUPP, ErrorNumber{0}, false},
    {"ChownRefused", SystemCallKind::Chown, EPERM, ErrorNumber{0}, true},
    {"ChownFailing", SystemCallKind::Chown, EIO, ErrorNumber::DeviceIoError, false},
    {"ChmodWithoutModes", SystemCallKind::Chmod, ENOSYS, ErrorNumber{0}, false},
    {"ChmodNotSupported", SystemCallKind::Chmod, EOPNOTSUPP, ErrorNumber{0}, false},
    {"ChmodRefused", SystemCallKind::Chmod, EPERM, ErrorNumber::PathFileAccessError, false},
};

INSTANTIATE_TEST_SUITE_P(Answers, OwnerAndModeRefusals, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelbra
