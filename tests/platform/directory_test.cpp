#include "platform/directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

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
  WriteBytes(".hidden.new", {});
  std::filesystem::create_directory("dir.new");
  ASSERT_EQ(mkfifo("pipe.new", 0644), 0);
  WriteBytes("target", {});
  ASSERT_EQ(symlink("target", "link.new"), 0);
  EXPECT_EQ(FindFirstMatch("*.new"), "");

  WriteBytes("b.NEW", {});
  WriteBytes("C.new", {});
  WriteBytes("Ab.new", {});
  WriteBytes("readonly.new", {});
  ASSERT_EQ(chmod("readonly.new", 0444), 0);
  EXPECT_EQ(FindFirstMatch("*.new"), "Ab.new");
  std::filesystem::remove("Ab.new");
  EXPECT_EQ(FindFirstMatch("*.new"), "b.NEW");
  std::filesystem::remove("b.NEW");
  EXPECT_EQ(FindFirstMatch("*.new"), "C.new");
  std::filesystem::remove("C.new");
  EXPECT_EQ(FindFirstMatch("*.new"), "readonly.new");
}

TEST_F(DirectoryTest, PatternsMatchWholeNamesWithoutRegardToCase) {
  WriteBytes("Spells.Dat", {});
  WriteBytes("a.b.new", {});
  EXPECT_EQ(FindFirstMatch("spells.dat"), "Spells.Dat");
  EXPECT_EQ(FindFirstMatch("spells.da"), "");
  EXPECT_EQ(FindFirstMatch("*.new"), "a.b.new");
  EXPECT_EQ(FindFirstMatch("?.b.*"), "a.b.new");
  EXPECT_EQ(FindFirstMatch("*.ne"), "");
}

TEST_F(DirectoryTest, AnExistenceTestTakesTheNameLiterally) {
  WriteBytes("ab.dat", {});
  EXPECT_EQ(FindFile("a*.dat"), "");
  EXPECT_EQ(FindFile("a?.dat"), "");
  EXPECT_EQ(FindFile("AB.DAT"), "ab.dat");
}

TEST_F(DirectoryTest, AnOperationActsOnTheExactNameFirstThenTheFirstInAnyCase) {
  WriteBytes("SPELLS.DAT", {});
  WriteBytes("Spells.dat", {});
  EXPECT_EQ(StoredName("spells.dat"), "SPELLS.DAT");
  WriteBytes("spells.dat", {});
  EXPECT_EQ(StoredName("spells.dat"), "spells.dat");
  EXPECT_EQ(StoredName("other.dat"), "other.dat");
}

TEST_F(DirectoryTest, RenamingActsOnTheStoredNameAndGivesTheComputedName) {
  WriteBytes("HELP.NEW", {7});
  RenameFile("help.new", "help.dat");
  EXPECT_THAT(Names(), ElementsAre("help.dat"));
  EXPECT_EQ(ReadBytes("help.dat"), std::vector<unsigned char>{7});
}

TEST_F(DirectoryTest, RenamingNeverReplacesAnythingUnderTheNewNameInAnyCase) {
  WriteBytes("help.new", {1});
  WriteBytes("HELP.DAT", {2});
  EXPECT_EQ(ErrorOf([] { RenameFile("help.new", "help.dat"); }), ErrorNumber::FileAlreadyExists);
  std::filesystem::remove("HELP.DAT");
  std::filesystem::create_directory("help.dat");
  EXPECT_EQ(ErrorOf([] { RenameFile("help.new", "help.dat"); }), ErrorNumber::FileAlreadyExists);
  std::filesystem::remove("help.dat");
  ASSERT_EQ(symlink("nowhere", "help.dat"), 0);
  EXPECT_EQ(ErrorOf([] { RenameFile("help.new", "help.dat"); }), ErrorNumber::FileAlreadyExists);
  EXPECT_EQ(ReadBytes("help.new"), std::vector<unsigned char>{1});
  EXPECT_EQ(ErrorOf([] { RenameFile("gone.new", "gone.dat"); }), ErrorNumber::FileNotFound);
}

// Some file systems (FAT) refuse renameat2's no-replace flag, and have no hard links either.
TEST_F(DirectoryTest, WhereNoReplaceRenamesAreRefusedTheFallbacksStillMoveTheFileWhole) {
  static int renameCalls;
  static int refusedCalls;
  for (const int refused : {1, 2}) {
    SCOPED_TRACE(refused);
    renameCalls = 0;
    refusedCalls = refused;
    // The first call is renameat2 (EINVAL), the second the hard link (EPERM).
    SetFaultHook([](SystemCallKind kind) {
      if (kind != SystemCallKind::Rename || ++renameCalls > refusedCalls) return 0;
      return renameCalls == 1 ? EINVAL : EPERM;
    });
    WriteBytes("help.new", {3});
    RenameFile("help.new", "help.dat");
    SetFaultHook(nullptr);
    EXPECT_THAT(Names(), ElementsAre("help.dat"));
    EXPECT_EQ(ReadBytes("help.dat"), std::vector<unsigned char>{3});
    EXPECT_EQ(renameCalls, refused + 1);
    std::filesystem::remove("help.dat");
  }
}

TEST_F(DirectoryTest, RemovingRefusesAReadOnlyFileWhoeverRunsTheProgram) {
  WriteBytes("Locked.new", {});
  ASSERT_EQ(chmod("Locked.new", 0444), 0);
  EXPECT_EQ(ErrorOf([] { RemoveFile("locked.new"); }), ErrorNumber::PathFileAccessError);
  EXPECT_THAT(Names(), ElementsAre("Locked.new"));
  ASSERT_EQ(chmod("Locked.new", 0200), 0);
  RemoveFile("locked.new");
  EXPECT_THAT(Names(), ElementsAre());
  EXPECT_EQ(ErrorOf([] { RemoveFile("locked.new"); }), ErrorNumber::FileNotFound);
}

}  // namespace
}  // namespace quelbra
