/*
 * Runs the directory operations on real entries in a scratch directory and compares the disk, or
 * the run-time error raised, with what is expected. The directory object answers from a listing
 * that it keeps; where a test changes the disk directly after that listing was read, Forget makes
 * the next operation read it again. System failures are played by a fault hook, which gets the
 * kind of each call and returns an errno value, or 0 to let the call through. Each test that sets
 * a hook clears it itself.
 */
#include "platform/directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "platform/error_numbers.h"
#include "platform/process.h"
#include "platform/run_time_error.h"
#include "platform/system_call.h"
#include "support/error_of.h"
#include "support/scratch_directory.h"

namespace quelbra {
namespace {

using ::testing::ElementsAre;

using test::ErrorOf;

class DirectoryTest : public test::ScratchDirectory {};

TEST_F(DirectoryTest, TheSearchFindsOnlyRegularVisibleFilesInLowerCaseByteOrder) {
  // These entries match the pattern but are hidden, a directory, a FIFO and a link, so the empty
  // result shows that none of them counts. The link's target does not match by its own name.
  WriteBytes(".hidden.new", {});
  std::filesystem::create_directory("dir.new");
  ASSERT_EQ(mkfifo("pipe.new", 0644), 0);
  WriteBytes("target", {});
  ASSERT_EQ(symlink("target", "link.new"), 0);
  EXPECT_EQ(directory.FindFirstMatch("*.new"), "");

  // In lower case the order is ab, b, c, readonly. By raw bytes C.new would come before b.NEW, so
  // the second search tells the two orders apart. The last one shows that a read-only file is
  // found too.
  WriteBytes("b.NEW", {});
  WriteBytes("C.new", {});
  WriteBytes("Ab.new", {});
  WriteBytes("readonly.new", {});
  ASSERT_EQ(chmod("readonly.new", 0444), 0);
  EXPECT_EQ(directory.FindFirstMatch("*.new"), "Ab.new");
  // Taking each match away lets the next search show the name that follows it. The removal
  // bypasses the directory object, which would otherwise answer from its old listing.
  std::filesystem::remove("Ab.new");
  directory.Forget();
  EXPECT_EQ(directory.FindFirstMatch("*.new"), "b.NEW");
  std::filesystem::remove("b.NEW");
  directory.Forget();
  EXPECT_EQ(directory.FindFirstMatch("*.new"), "C.new");
  std::filesystem::remove("C.new");
  directory.Forget();
  EXPECT_EQ(directory.FindFirstMatch("*.new"), "readonly.new");
}

TEST_F(DirectoryTest, PatternsMatchWholeNamesWithoutRegardToCase) {
  WriteBytes("Spells.Dat", {});
  WriteBytes("a.b.new", {});
  EXPECT_EQ(directory.FindFirstMatch("spells.dat"), "Spells.Dat");
  // A pattern must cover the name to its end; this one stops a letter short.
  EXPECT_EQ(directory.FindFirstMatch("spells.da"), "");
  // The star takes a.b, dot included. In the next pattern the question mark takes just the a.
  EXPECT_EQ(directory.FindFirstMatch("*.new"), "a.b.new");
  EXPECT_EQ(directory.FindFirstMatch("?.b.*"), "a.b.new");
  EXPECT_EQ(directory.FindFirstMatch("*.ne"), "");
}

TEST_F(DirectoryTest, AnExistenceTestTakesTheNameLiterally) {
  WriteBytes("ab.dat", {});
  // As a pattern this would match ab.dat, and so would the next one; as a literal name neither
  // exists. The third call differs only in letter case and gets the stored spelling back.
  EXPECT_EQ(directory.FindFile("a*.dat"), "");
  EXPECT_EQ(directory.FindFile("a?.dat"), "");
  EXPECT_EQ(directory.FindFile("AB.DAT"), "ab.dat");
}

// A link, a directory or a FIFO beside a regular file of the same name in another letter case:
// every operation acts on the regular file that the search finds and leaves the other alone.
struct SpecialEntry {
  const char* name;
  // Makes the entry under the given name. It returns void because ASSERT_EQ, used in the lambdas
  // below, needs that.
  void (*make)(const char* name);
};

class SpecialCaseVariant : public DirectoryTest, public ::testing::WithParamInterface<SpecialEntry> {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    // The link case points here. If an operation followed the link, this content or the file
    // itself would change.
    WriteBytes("outside", {9});
    GetParam().make("SPELLS.DAT");
    // Both spellings must exist side by side, so the scratch directory has to be on a file system
    // that tells letter case apart.
    WriteBytes("Spells.dat", {1, 2});
  }
  void ExpectSpecialEntryUntouched() {
    // stat would follow the link and report the regular file outside; lstat looks at the entry
    // itself.
    struct stat status {};
    ASSERT_EQ(lstat("SPELLS.DAT", &status), 0);
    EXPECT_FALSE(S_ISREG(status.st_mode));
    EXPECT_EQ(ReadBytes("outside"), std::vector<unsigned char>{9});
  }
};

TEST_P(SpecialCaseVariant, TheSearchAndEveryOperationTakeTheRegularFile) {
  EXPECT_EQ(directory.FindFile("spells.dat"), "Spells.dat");
  directory.RenameFile("spells.dat", "spells.bkp");
  ExpectSpecialEntryUntouched();
  EXPECT_EQ(ReadBytes("spells.bkp"), (std::vector<unsigned char>{1, 2}));
  // With no regular file left under the name there is nothing to rename or delete.
  EXPECT_EQ(ErrorOf([&] { directory.RenameFile("spells.dat", "other.dat"); }), ErrorNumber::FileNotFound);
  EXPECT_EQ(ErrorOf([&] { directory.RemoveFile("spells.dat"); }), ErrorNumber::FileNotFound);
  ExpectSpecialEntryUntouched();
  // The name was given as spells.bkp; deletion finds it in another letter case as well.
  directory.RemoveFile("SPELLS.BKP");
  EXPECT_FALSE(std::filesystem::exists("spells.bkp"));
}

// A special entry blocks only its exact spelling: SPELLS.DAT leaves spells.dat free. A regular
// file blocks its name in other letter cases too, as HELP.DAT does in a later test.
TEST_P(SpecialCaseVariant, ARenameMayGiveANameThatOnlyASpecialEntryHoldsInAnotherCase) {
  std::filesystem::remove("Spells.dat");
  WriteBytes("help.new", {5});
  directory.RenameFile("help.new", "spells.dat");
  ExpectSpecialEntryUntouched();
  EXPECT_EQ(ReadBytes("spells.dat"), std::vector<unsigned char>{5});
}

INSTANTIATE_TEST_SUITE_P(
    Entries, SpecialCaseVariant,
    ::testing::Values(SpecialEntry{"Link", [](const char* name) { ASSERT_EQ(symlink("outside", name), 0); }},
                      SpecialEntry{"Directory", [](const char* name) { ASSERT_EQ(mkdir(name, 0755), 0); }},
                      SpecialEntry{"Fifo", [](const char* name) { ASSERT_EQ(mkfifo(name, 0644), 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DirectoryTest, RenamingActsOnTheStoredNameAndGivesTheComputedName) {
  // The old name is looked up without regard to case, while the new one is stored exactly as
  // passed, not in the capitals of the old.
  WriteBytes("HELP.NEW", {7});
  directory.RenameFile("help.new", "help.dat");
  EXPECT_THAT(Names(), ElementsAre("help.dat"));
  EXPECT_EQ(ReadBytes("help.dat"), std::vector<unsigned char>{7});
}

TEST_F(DirectoryTest, RenamingNeverReplacesAnythingUnderTheNewNameInAnyCase) {
  WriteBytes("help.new", {1});
  WriteBytes("HELP.DAT", {2});
  EXPECT_EQ(ErrorOf([&] { directory.RenameFile("help.new", "help.dat"); }), ErrorNumber::FileAlreadyExists);
  std::filesystem::remove("HELP.DAT");
  std::filesystem::create_directory("help.dat");
  directory.Forget();
  EXPECT_EQ(ErrorOf([&] { directory.RenameFile("help.new", "help.dat"); }), ErrorNumber::FileAlreadyExists);
  std::filesystem::remove("help.dat");
  // The link leads nowhere, so a check that follows links would take the name for free. The entry
  // itself must count.
  ASSERT_EQ(symlink("nowhere", "help.dat"), 0);
  directory.Forget();
  EXPECT_EQ(ErrorOf([&] { directory.RenameFile("help.new", "help.dat"); }), ErrorNumber::FileAlreadyExists);
  EXPECT_EQ(ReadBytes("help.new"), std::vector<unsigned char>{1});
  EXPECT_EQ(ErrorOf([&] { directory.RenameFile("gone.new", "gone.dat"); }), ErrorNumber::FileNotFound);
}

// Some file systems (FAT) refuse renameat2's no-replace flag, and have no hard links either; an
// old kernel or a container's seccomp profile has no renameat2 at all.
TEST_F(DirectoryTest, WhereNoReplaceRenamesAreRefusedTheFallbacksStillMoveTheFileWhole) {
  // Static because the hook's lambda captures nothing; the values are therefore set anew in each
  // round.
  static int renameCalls;
  static int refusedCalls;
  static int firstRefusal;
  for (const int first : {EINVAL, ENOSYS}) {
    for (const int refused : {1, 2}) {
      SCOPED_TRACE(testing::Message() << first << " " << refused);
      renameCalls = 0;
      refusedCalls = refused;
      firstRefusal = first;
      // The first call is renameat2, the second the hard link (EPERM).
      SetFaultHook([](SystemCallKind kind) {
        // Only calls of kind Rename are counted, and the first refusedCalls of them fail. With 1
        // the hard link succeeds as the second call; with 2 the link fails too and a checked
        // rename is the third.
        if (kind != SystemCallKind::Rename || ++renameCalls > refusedCalls) return 0;
        return renameCalls == 1 ? firstRefusal : EPERM;
      });
      WriteBytes("help.new", {3});
      directory.RenameFile("help.new", "help.dat");
      SetFaultHook(nullptr);
      EXPECT_THAT(Names(), ElementsAre("help.dat"));
      EXPECT_EQ(ReadBytes("help.dat"), std::vector<unsigned char>{3});
      // The attempt that succeeds comes right after the refused ones, so 1 refusal gives 2 calls
      // and 2 give 3. Removing the old name after a link is of kind Remove and not counted.
      EXPECT_EQ(renameCalls, refused + 1);
      std::filesystem::remove("help.dat");
    }
  }
}

// A backup left as a second link of the data file would change with the game's next write.
TEST_F(DirectoryTest, AHardLinkWhoseOldNameCannotBeRemovedIsTakenAwayAgain) {
  static int renameCalls;
  static int removeCalls;
  renameCalls = 0;
  removeCalls = 0;
  // renameat2 is refused, the link made, and the unlink of the old name fails.
  SetFaultHook([](SystemCallKind kind) {
    // The no-replace rename is refused and the link, the second call, goes through. Only the first
    // removal fails, that of the old name, so the second can take the new link away.
    if (kind == SystemCallKind::Rename) return ++renameCalls == 1 ? EINVAL : 0;
    return kind == SystemCallKind::Remove && ++removeCalls == 1 ? EIO : 0;
  });
  WriteBytes("spells.dat", {4});
  EXPECT_EQ(ErrorOf([&] { directory.RenameFile("spells.dat", "spells.bkp"); }), ErrorNumber::DeviceIoError);
  SetFaultHook(nullptr);
  EXPECT_THAT(Names(), ElementsAre("spells.dat"));
  struct stat status {};
  ASSERT_EQ(stat("spells.dat", &status), 0);
  // A count of 1 shows that the file has no second name left anywhere.
  EXPECT_EQ(status.st_nlink, 1u);
}

// Without renameat2's flag or hard links, the rename looks at the system, not at the listing.
TEST_F(DirectoryTest, TheCheckedRenameRefusesATargetMadeAfterTheListing) {
  static int renameCalls;
  renameCalls = 0;
  WriteBytes("help.new", {1});
  // This search reads the listing while help.dat does not exist yet.
  EXPECT_EQ(directory.FindFile("help.new"), "help.new");
  {
    // The file is made without telling the directory object, whose listing still shows the name as
    // free. The block closes the stream, so the x is written before the rename.
    std::ofstream other("help.dat", std::ios::binary);
    other << 'x';
  }
  SetFaultHook([](SystemCallKind kind) {
    if (kind != SystemCallKind::Rename) return 0;
    ++renameCalls;
    // Both calls that the system itself would keep from replacing a file are refused, which leaves
    // the checked rename to notice help.dat.
    return renameCalls == 1 ? EINVAL : renameCalls == 2 ? EPERM : 0;
  });
  EXPECT_EQ(ErrorOf([&] { directory.RenameFile("help.new", "help.dat"); }), ErrorNumber::FileAlreadyExists);
  SetFaultHook(nullptr);
  EXPECT_EQ(ReadBytes("help.dat"), std::vector<unsigned char>{'x'});
  EXPECT_EQ(ReadBytes("help.new"), std::vector<unsigned char>{1});
}

TEST_F(DirectoryTest, RemovingRefusesAReadOnlyFileWhoeverRunsTheProgram) {
  WriteBytes("Locked.new", {});
  ASSERT_EQ(chmod("Locked.new", 0444), 0);
  // The refusal must come from the file's mode: unlink asks for write permission on the directory,
  // not on the file, and would succeed here.
  EXPECT_EQ(ErrorOf([&] { directory.RemoveFile("locked.new"); }), ErrorNumber::PathFileAccessError);
  EXPECT_THAT(Names(), ElementsAre("Locked.new"));
  // Mode 0200 can be written but not read, which is enough for deletion. The read-only mark is
  // part of the listing, so the new mode is seen only after Forget.
  ASSERT_EQ(chmod("Locked.new", 0200), 0);
  directory.Forget();
  directory.RemoveFile("locked.new");
  EXPECT_THAT(Names(), ElementsAre());
  EXPECT_EQ(ErrorOf([&] { directory.RemoveFile("locked.new"); }), ErrorNumber::FileNotFound);
}

TEST_F(DirectoryTest, NoHandleLeftToFlushTheDirectoryIsTooManyFiles) {
  WriteBytes("help.new", {});
  // Every open fails as if the process had no descriptor left. Renaming needs none, but flushing
  // the directory afterwards does, and its failure reaches the caller under its own error number.
  SetFaultHook([](SystemCallKind kind) { return kind == SystemCallKind::Open ? EMFILE : 0; });
  EXPECT_EQ(ErrorOf([&] { directory.RenameFile("help.new", "help.dat"); }), ErrorNumber::TooManyFiles);
  SetFaultHook(nullptr);
}

// The listing sees every entry as the search orders them, without opening any file.
TEST_F(DirectoryTest, TheListingGivesEveryEntryWithKindAttributesAndLength) {
  WriteBytes("b.dat", std::vector<unsigned char>(5));
  WriteBytes("A.new", {});
  WriteBytes("a.new", std::vector<unsigned char>(2));
  WriteBytes(".hidden", std::vector<unsigned char>(3));
  WriteBytes("locked.bkp", std::vector<unsigned char>(7));
  ASSERT_EQ(chmod("locked.bkp", 0444), 0);
  std::filesystem::create_directory("Rooms.dat");
  ASSERT_EQ(symlink("b.dat", "link.dat"), 0);
  ASSERT_EQ(mkfifo("pipe.new", 0644), 0);

  std::vector<std::tuple<std::string, EntryKind, bool, bool, std::uint64_t>> listed;
  for (const DirectoryEntry& entry : directory.List()) {
    listed.emplace_back(entry.name, entry.kind, entry.hidden, entry.readOnly, entry.length);
  }

  using enum EntryKind;
  // Names are compared in lower case: the dot sorts before the letters, and Rooms.dat comes last
  // although its capital has a lower byte than the small letters. A.new and a.new are equal that
  // way, and the capital goes first. The link has length 0, not the 5 of b.dat, because it is not
  // followed.
  EXPECT_THAT(
      listed,
      ElementsAre(std::tuple(".hidden", File, true, false, 3u), std::tuple("A.new", File, false, false, 0u),
                  std::tuple("a.new", File, false, false, 2u), std::tuple("b.dat", File, false, false, 5u),
                  std::tuple("link.dat", Other, false, false, 0u),
                  std::tuple("locked.bkp", File, false, true, 7u),
                  std::tuple("pipe.new", Other, false, false, 0u),
                  std::tuple("Rooms.dat", Directory, false, false, 0u)));
}

TEST_F(DirectoryTest, AListingThatCannotReadTheDirectoryIsADiskFailure) {
  // Even a refused permission counts as a device error here, not as an access error.
  SetFaultHook([](SystemCallKind kind) { return kind == SystemCallKind::ReadDirectory ? EACCES : 0; });
  EXPECT_EQ(ErrorOf([&] { static_cast<void>(directory.List()); }), ErrorNumber::DeviceIoError);
  SetFaultHook(nullptr);
}

// Locks on one directory exclude each other even within one process, as each lock has its own
// descriptor; a lock that the file system refuses lets the run go on.
TEST_F(DirectoryTest, OneLockAtATimeAndNoneWhereTheFileSystemCannotLock) {
  // The lock outlives the call and nothing here lets it go, so the second call meets it.
  EXPECT_EQ(LockDirectory(), DirectoryLock::Held);
  EXPECT_EQ(LockDirectory(), DirectoryLock::HeldByAnother);
  EXPECT_THAT(Names(), ElementsAre()) << "the lock created a file";

  static int failure;
  SetFaultHook([](SystemCallKind kind) { return kind == SystemCallKind::Lock ? failure : 0; });
  for (const int error : {ENOLCK, EOPNOTSUPP, EACCES, EIO}) {
    failure = error;
    EXPECT_EQ(LockDirectory(), DirectoryLock::Unsupported) << error;
  }
  // From a lock this error would mean that another holds it. The hook already fails the opening of
  // the directory, which has the same kind, so no lock was tried and the answer is Unsupported.
  failure = EWOULDBLOCK;
  EXPECT_EQ(LockDirectory(), DirectoryLock::Unsupported) << "the directory's open is no lock";
  SetFaultHook(nullptr);
}

TEST_F(DirectoryTest, EnteringADirectoryGivesTheSystemsReasonWhenItCannot) {
  std::filesystem::create_directory("sub");
  WriteBytes("file", {});
  // The result describes a failure and is empty on success, so a value here means that the
  // directory was not entered.
  const auto missing = EnterDirectory("missing");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->reason, "No such file or directory");
  EXPECT_EQ(CauseKeyword(missing->cause), "not-found");
  const auto file = EnterDirectory("file");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->reason, "Not a directory");
  // The name is relative, so finding it also shows that the two failed attempts left the working
  // directory where it was.
  EXPECT_FALSE(EnterDirectory("sub"));
  EXPECT_EQ(std::filesystem::current_path(), path() / "sub");
  EXPECT_EQ(CurrentDirectory(), (path() / "sub").string());
}

}  // namespace
}  // namespace quelbra
