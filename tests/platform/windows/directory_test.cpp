// The Windows layer's files and directory, run under wine in a scratch directory.
#include "platform/directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/run_time_error.h"
#include "platform/system_call.h"
#include "platform/system_files.h"
#include "platform/windows/win32.h"
#include "support/error_of.h"
#include "support/scratch_directory.h"
#include "support/windows/failing_allocation.h"

// windows.h names its own ReplaceFileW so.
#undef ReplaceFile

namespace quelbra {
namespace {

using test::ErrorOf;
using ::testing::ElementsAre;

// The error that an operation raised.
RunTimeError RaisedBy(auto&& operation) {
  try {
    operation();
  } catch (const RunTimeError& error) {
    return error;
  }
  // Reached when the operation returned normally. The failure is recorded and a default error
  // returned, so the caller's own checks still run.
  ADD_FAILURE() << "no error raised";
  return {};
}

// The directory is read once, at the first operation: each change made here from outside is
// followed by ForgetDirectory, so that the next operation reads it again.
class WindowsDirectoryTest : public test::ScratchDirectory {
 protected:
  // Forget follows the base set-up, so the first operation of the test reads the scratch directory
  // and not a listing taken before it.
  void SetUp() override {
    ScratchDirectory::SetUp();
    directory.Forget();
  }

  void TearDown() override {
    // The handles go first: a file held without sharing could not be deleted below. Forget then
    // makes List see what the test changed through Win32 directly.
    for (const HANDLE handle : held_) CloseHandle(handle);
    directory.Forget();
    // Emptied through long paths: a device name (con.dat) would otherwise reach the device,
    // and read-only files would stay.
    for (const auto& entry : directory.List()) {
      const std::wstring path = FullPath(entry.name);
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      // DeleteFileW does not remove a directory, and RemoveDirectoryW takes only an empty one.
      if (entry.kind == EntryKind::Directory) {
        RemoveDirectoryW(path.c_str());
      } else {
        DeleteFileW(path.c_str());
      }
    }
    ScratchDirectory::TearDown();
  }

  // Creates the file through its long path, so that device names are files too.
  void Create(const std::string& name, const std::string& bytes = "", DWORD attributes = 0) {
    // CREATE_NEW fails where the name is taken in any letter case, so a test cannot overwrite a
    // file left by an earlier step.
    const HANDLE file = CreateFileW(FullPath(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    // A failed ASSERT leaves this helper only; the test that called it goes on.
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
    CloseHandle(file);
    // SetFileAttributesW replaces the whole set, so the caller passes every attribute it wants.
    // Zero keeps what the creation gave.
    if (attributes != 0) {
      ASSERT_TRUE(SetFileAttributesW(FullPath(name).c_str(), attributes)) << name;
    }
    directory.Forget();
  }

  void MakeDirectory(const std::string& name) {
    ASSERT_TRUE(CreateDirectoryW(FullPath(name).c_str(), nullptr)) << name;
    directory.Forget();
  }

  // Reads through Win32 rather than through the directory under test, so it shows what is really
  // on the disk. At most 4096 bytes come back, enough for the short texts used here. Any failed
  // open gives "<missing>", whether the file is absent or refused.
  static std::string Contents(const std::string& name) {
    const HANDLE file = CreateFileW(FullPath(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes(4096, '\0');
    DWORD got = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    bytes.resize(got);
    return bytes;
  }

  // Changes ASCII letters only ('b' becomes 98 - 97 + 65 = 66, 'B'), which is enough to make a
  // name that differs from another in case alone.
  static std::string LowerCaseToUpper(std::string name) {
    for (char& c : name) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return name;
  }

  // On failure the system call returns a value with every bit set, so a comparison that expects
  // some bit to be clear fails for a missing file too.
  static DWORD Attributes(const std::string& name) { return GetFileAttributesW(FullPath(name).c_str()); }

  // Another program's handle: opened with no sharing at all.
  void HoldWithoutSharing(const std::string& name) {
    const HANDLE file = CreateFileW(FullPath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Stays open until TearDown, so the file is refused to others for the rest of the test.
    held_.push_back(file);
  }

  // Whether some handle still has the entry open: an open that shares nothing is refused then.
  static bool HeldOpen(const std::filesystem::path& entry) {
    // Without FILE_FLAG_BACKUP_SEMANTICS CreateFileW does not open a directory, and the probe is
    // used on directories too.
    const HANDLE probe = CreateFileW(entry.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // Only a sharing violation means held. Another failure, such as a missing entry, counts as not
    // held.
    if (probe == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(probe);
    return false;
  }

  // The same of the scratch directory, asked from its parent: the process's own handle on its
  // current directory would refuse the probe.
  bool ScratchHeldOpen() const {
    // The current directory belongs to the whole process, so it is put back before the test goes
    // on.
    std::filesystem::current_path(path().parent_path());
    const bool held = HeldOpen(path());
    std::filesystem::current_path(path());
    return held;
  }

  // Shows the listing that the directory keeps, so a change made through Win32 alone appears here
  // only after Forget.
  std::vector<std::string> ListedNames() {
    std::vector<std::string> names;
    for (const auto& entry : directory.List()) names.push_back(entry.name);
    return names;
  }

 private:
  // Owned by the fixture: HoldWithoutSharing adds the handles and TearDown closes them.
  std::vector<HANDLE> held_;
};

TEST_F(WindowsDirectoryTest, TheSearchFindsVisibleFilesByTheirLongNamesInLowerCaseByteOrder) {
  Create("b.new");
  Create("A.NEW");
  Create("hidden.new", "", FILE_ATTRIBUTE_HIDDEN);
  Create("system.new", "", FILE_ATTRIBUTE_SYSTEM);
  Create("ro.new", "", FILE_ATTRIBUTE_READONLY);
  Create("x.newer");
  MakeDirectory("dir.new");

  // The listing keeps hidden and system files and the directory, all of which the search below
  // passes over.
  EXPECT_THAT(ListedNames(),
              ElementsAre("A.NEW", "b.new", "dir.new", "hidden.new", "ro.new", "system.new", "x.newer"));
  struct SearchCase {
    std::string pattern;
    std::string found;
  };
  // An empty string means no match. The hidden file, the system file and the directory are asked
  // for by their exact names, so what excludes them is their attributes or kind and not a file
  // that comes earlier in the order.
  for (const auto& [pattern, found] : std::vector<SearchCase>{{"*.new", "A.NEW"},
                                                              {"b.*", "b.new"},
                                                              {"ro.new", "ro.new"},
                                                              {"hidden.new", ""},
                                                              {"system.new", ""},
                                                              {"dir.new", ""},
                                                              {"x.new", ""},
                                                              {"*.newer", "x.newer"}}) {
    EXPECT_EQ(directory.FindFirstMatch(pattern), found) << pattern;
  }
  // Each found file gone, the next in order follows; the read-only one is found but stays.
  directory.RemoveFile("a.new");
  // The test calls no Forget between these steps, so the directory itself must keep its answers in
  // line with its removals, and must still find a file whose removal failed.
  EXPECT_EQ(directory.FindFirstMatch("*.new"), "b.new");
  directory.RemoveFile("b.new");
  EXPECT_EQ(directory.FindFirstMatch("*.new"), "ro.new");
  EXPECT_EQ(ErrorOf([&] { directory.RemoveFile("ro.new"); }), ErrorNumber::PathFileAccessError);
  EXPECT_EQ(directory.FindFirstMatch("*.new"), "ro.new");
}

TEST_F(WindowsDirectoryTest, ListingGivesKindAttributesAndLength) {
  Create("data.dat", "12345", FILE_ATTRIBUTE_READONLY);
  Create("hidden.dat", "", FILE_ATTRIBUTE_HIDDEN);
  MakeDirectory("sub");
  const auto entries = directory.List();
  // Asserted rather than expected, since the indexes below would run past the end of a shorter
  // listing.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "data.dat");
  EXPECT_EQ(entries[0].kind, EntryKind::File);
  EXPECT_TRUE(entries[0].readOnly);
  EXPECT_FALSE(entries[0].hidden);
  EXPECT_EQ(entries[0].length, 5u);
  EXPECT_TRUE(entries[1].hidden);
  EXPECT_EQ(entries[2].kind, EntryKind::Directory);
}

TEST_F(WindowsDirectoryTest, OperationsActOnTheFirstStoredFileOfTheNameInAnyCase) {
  Create("SPELLS.NEW", "shipped");
  // The lower-case name finds SPELLS.NEW, and the file then carries the new name exactly as it is
  // spelled in this call.
  directory.RenameFile("spells.new", "spells.dat");
  EXPECT_THAT(ListedNames(), ElementsAre("spells.dat"));
  EXPECT_EQ(Contents("spells.dat"), "shipped");
  const auto opened = directory.OpenExistingFile("SPELLS.DAT");
  ASSERT_TRUE(opened);
  EXPECT_EQ(directory.FileLength(opened->handle), 7u);
  directory.CloseFile(opened->handle);
  // A missing file is an empty result for an open, while a rename of one raises FileNotFound.
  EXPECT_FALSE(directory.OpenExistingFile("missing.dat"));
}

TEST_F(WindowsDirectoryTest, ARenameNeverReplacesAnythingInAnyLetterCase) {
  // Each case renames its own <stem>.dat to <stem>.bkp, which something already takes.
  struct RenameCase {
    std::string stem;
    std::function<void(const std::string& bkp)> take;
  };
  // Two cases take the target in capitals, such as UPPER.BKP against upper.bkp, so comparing exact
  // spellings would miss them. The hidden and system cases show that a file the search passes over
  // still blocks the name.
  const std::vector<RenameCase> cases = {
      {"upper", [this](const std::string& bkp) { Create(LowerCaseToUpper(bkp), "old"); }},
      {"hidden", [this](const std::string& bkp) { Create(bkp, "old", FILE_ATTRIBUTE_HIDDEN); }},
      {"system", [this](const std::string& bkp) { Create(bkp, "old", FILE_ATTRIBUTE_SYSTEM); }},
      {"directory", [this](const std::string& bkp) { MakeDirectory(LowerCaseToUpper(bkp)); }},
  };
  for (const auto& c : cases) {
    Create(c.stem + ".dat", "data");
    c.take(c.stem + ".bkp");
    EXPECT_EQ(ErrorOf([&] { directory.RenameFile(c.stem + ".dat", c.stem + ".bkp"); }),
              ErrorNumber::FileAlreadyExists)
        << c.stem;
    // A refused rename must leave the source in place under its old name, with its bytes intact.
    EXPECT_EQ(Contents(c.stem + ".dat"), "data") << c.stem;
  }
  EXPECT_EQ(ErrorOf([&] { directory.RenameFile("gone.dat", "gone.bkp"); }), ErrorNumber::FileNotFound);
  // A directory does not count as a file: under the source name it is reported as not found, for a
  // rename and for a removal alike.
  MakeDirectory("dir.dat");
  EXPECT_EQ(ErrorOf([&] { directory.RenameFile("dir.dat", "dir.bkp"); }), ErrorNumber::FileNotFound);
  EXPECT_EQ(ErrorOf([&] { directory.RemoveFile("dir.dat"); }), ErrorNumber::FileNotFound);
}

// Another program's file that appeared after the directory was read is never replaced.
TEST_F(WindowsDirectoryTest, ARenameNeverReplacesATargetMadeAfterTheListing) {
  Create("help.new", "shipped");
  // This lookup makes the directory read its listing while HELP.DAT does not exist yet.
  EXPECT_EQ(directory.FindFile("help.new"), "help.new");
  // Made through Win32 and not with Create, which would forget the listing. The listing therefore
  // does not hold the target, and the refusal cannot rest on it.
  const HANDLE other = CreateFileW(FullPath("HELP.DAT").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(other, "other", 5, &put, nullptr));
  CloseHandle(other);

  EXPECT_EQ(ErrorOf([&] { directory.RenameFile("help.new", "help.dat"); }), ErrorNumber::FileAlreadyExists);
  EXPECT_EQ(Contents("HELP.DAT"), "other");
  EXPECT_EQ(Contents("help.new"), "shipped");
}

// The system takes a name in any letter case for one, every letter and not only A to Z.
TEST_F(WindowsDirectoryTest, NamesAreOneInAnyLetterCaseAsTheSystemFoldsThem) {
  struct NameCase {
    std::string a, b;
    bool same;
  };
  // The last two pairs must stay apart: an accent is not a matter of case, and a name that is
  // merely the beginning of another is not the same name.
  for (const auto& [a, b, same] : std::vector<NameCase>{{"é.dat", "É.DAT", true},
                                                        {"данные.new", "ДАННЫЕ.NEW", true},
                                                        {"Ωmega.bkp", "ωMEGA.BKP", true},
                                                        {"spells.dat", "SPELLS.DAT", true},
                                                        {"e.dat", "é.dat", false},
                                                        {"spells.dat", "spells.da", false}}) {
    EXPECT_EQ(os::SameNameIgnoringCase(a, b), same) << a << " " << b;
    // Equal folded names must mean the same as the direct comparison, so that either can be used
    // to match names.
    EXPECT_EQ(os::FoldedName(a) == os::FoldedName(b), same) << a << " " << b;
  }
  EXPECT_TRUE(os::IgnoresLetterCase({}));

  Create("É.DAT", "mine");
  Create("é.new", "shipped");
  EXPECT_EQ(directory.FindFile("é.dat"), "É.DAT");
  EXPECT_EQ(ErrorOf([&] { directory.RenameFile("é.new", "é.dat"); }), ErrorNumber::FileAlreadyExists);
  EXPECT_EQ(ErrorOf([&] { static_cast<void>(directory.CreateNewFile("é.dat", std::nullopt)); }),
            ErrorNumber::FileAlreadyExists);
  // É.NEW names the stored é.new, the source that the refused rename left behind. É.DAT must come
  // through all three calls unchanged.
  directory.RemoveFile("É.NEW");
  EXPECT_THAT(ListedNames(), ElementsAre("É.DAT"));
  EXPECT_EQ(Contents("É.DAT"), "mine");
}

// A plan asks the system what a change or an open would meet, and how much room new files have.
TEST_F(WindowsDirectoryTest, AWritableVolumeRefusesNoChangeAndTellsItsFreeSpace) {
  Create("spells.dat", "data");
  Create("users.dat", "data");
  HoldWithoutSharing("users.dat");
  // Zero means that nothing is refused; otherwise the result is the system's own error code, as
  // for the held file below.
  EXPECT_EQ(os::Refusal(os::Access::ChangeDirectory, "spells.dat"), 0);
  EXPECT_EQ(os::Refusal(os::Access::ReadFile, "spells.dat"), 0);
  EXPECT_EQ(os::Refusal(os::Access::ReadFile, "users.dat"), static_cast<int>(ERROR_SHARING_VIOLATION));
  // Asking about a change must not make one: the file is still there with its contents.
  EXPECT_EQ(Contents("spells.dat"), "data");
  const auto space = os::FreeSpaceForFiles();
  ASSERT_TRUE(space);
  EXPECT_GT(space->bytes, 0u);
  EXPECT_GE(space->unit, 512u);
  // A power of two shares no bit with the number below it: 4096 & 4095 is 0, but 1536 & 1535 is
  // 1024.
  EXPECT_EQ(space->unit & (space->unit - 1), 0u) << space->unit << " is no cluster size";
}

TEST_F(WindowsDirectoryTest, DeviceNamesAreOrdinaryFiles) {
  // Under an ordinary path Windows can take con, nul, aux and prn for devices even with an
  // extension. Each operation on the directory must therefore reach the file and not the device.
  Create("con.dat", "console");
  Create("nul.new", "null");
  Create("aux.bkp", "aux");
  EXPECT_EQ(directory.FindFirstMatch("*.new"), "nul.new");
  EXPECT_EQ(directory.FindFile("con.dat"), "con.dat");
  directory.RenameFile("nul.new", "nul.dat");
  // The null device would give no bytes back, so the text shows that a real file was renamed.
  EXPECT_EQ(Contents("nul.dat"), "null");
  directory.RemoveFile("aux.bkp");
  const auto opened = directory.OpenExistingFile("con.dat");
  ASSERT_TRUE(opened);
  EXPECT_EQ(directory.FileLength(opened->handle), 7u);
  directory.CloseFile(opened->handle);
  // The other files were made by the fixture; this one is created by the directory itself, whose
  // own way of creating, writing and syncing must avoid the device as well.
  const FileHandle created = directory.CreateNewFile("prn.dat", std::nullopt);
  const unsigned char bytes[] = {'p'};
  directory.WriteFileAt(created, 0, bytes);
  directory.SyncFile(created);
  directory.CloseFile(created);
  EXPECT_THAT(ListedNames(), ElementsAre("con.dat", "nul.dat", "prn.dat"));
  EXPECT_EQ(Contents("prn.dat"), "p");
}

TEST_F(WindowsDirectoryTest, AFileThatAnotherProgramHoldsWithoutSharingGivesPermissionDenied) {
  Create("users.dat", "data");
  HoldWithoutSharing("users.dat");
  // A file that exists but is refused raises an error. An empty result would make it look missing.
  EXPECT_EQ(ErrorOf([&] { static_cast<void>(directory.OpenExistingFile("users.dat")); }),
            ErrorNumber::PermissionDenied);
  // Renaming needs access to the file too, so it meets the same refusal, and the listing must keep
  // the old name.
  EXPECT_EQ(ErrorOf([&] { directory.RenameFile("users.dat", "users.bkp"); }), ErrorNumber::PermissionDenied);
  EXPECT_THAT(ListedNames(), ElementsAre("users.dat"));
}

TEST_F(WindowsDirectoryTest, OurOwnOpenFilesShareEverything) {
  Create("users.dat", "data");
  const auto opened = directory.OpenExistingFile("users.dat");
  ASSERT_TRUE(opened);
  // Windows allows this rename only if the open handle shares deletion.
  directory.RenameFile("users.dat", "users.bkp");
  // The handle follows the file and not its name, so it still gives the 4 bytes of "data".
  EXPECT_EQ(directory.FileLength(opened->handle), 4u);
  directory.CloseFile(opened->handle);
}

// The conversion keeps its source open up to the replace, which renames it all the same.
TEST_F(WindowsDirectoryTest, TheReplaceMovesTheFileReadWhileItIsStillOpen) {
  Create("spells.dat", "old");
  Create("spells.tmp", "new");
  const auto source = directory.OpenExistingFile("spells.dat");
  ASSERT_TRUE(source);
  // The old spells.dat becomes spells.bkp and spells.tmp becomes spells.dat. The identity comes
  // from the open handle, so it belongs to the very file that was read, whatever the name holds by
  // now.
  directory.ReplaceFile("spells.dat", "spells.tmp", "spells.bkp", directory.IdentityOf(source->handle));
  directory.CloseFile(source->handle);
  EXPECT_THAT(ListedNames(), ElementsAre("spells.bkp", "spells.dat"));
  EXPECT_EQ(Contents("spells.dat"), "new");
  EXPECT_EQ(Contents("spells.bkp"), "old");
}

// A game saves the data file after it was read: by a file of its own renamed over it, or by a
// write into it. The replace renames nothing, and deletes what was made of the file read.
TEST_F(WindowsDirectoryTest, AReplaceOfADataFileSavedSinceItWasReadChangesNoNameAndDeletesTheNewFile) {
  for (const bool byRename : {true, false}) {
    SCOPED_TRACE(byRename ? "saved by a rename" : "saved by a write");
    Create("spells.dat", "old");
    Create("spells.tmp", "new");
    // Made in both rounds, but used only by the rename; the other round deletes it, so that one
    // expected listing fits both.
    Create("s.sav", "saved");
    // Taken before the save, as a reader would do. The replace must notice that the name no longer
    // holds this state.
    const FileIdentity read = directory.IdentityOfFile("spells.dat");
    if (byRename) {
      // Here another file takes over the name, so the identity differs even though the name is the
      // same.
      ASSERT_TRUE(
          MoveFileExW(FullPath("s.sav").c_str(), FullPath("spells.dat").c_str(), MOVEFILE_REPLACE_EXISTING));
    } else {
      // Here the same file stays under the name and only its contents grow, so an identity that
      // told files apart but ignored changes would miss it. FILE_APPEND_DATA puts the bytes at the
      // end, which turns "old" into "oldsaved".
      const HANDLE data = CreateFileW(FullPath("spells.dat").c_str(), FILE_APPEND_DATA, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(data, INVALID_HANDLE_VALUE);
      DWORD put = 0;
      ASSERT_TRUE(WriteFile(data, "saved", 5, &put, nullptr));
      CloseHandle(data);
      ASSERT_TRUE(DeleteFileW(FullPath("s.sav").c_str()));
    }
    EXPECT_EQ(ErrorOf([&] { directory.ReplaceFile("spells.dat", "spells.tmp", "spells.bkp", read); }),
              ErrorNumber::FileAlreadyExists);
    // Forces a fresh reading, so the next check sees the disk and not what the directory
    // remembers. Neither spells.tmp nor spells.bkp may be there.
    directory.Forget();
    EXPECT_THAT(ListedNames(), ElementsAre("spells.dat"));
    EXPECT_EQ(Contents("spells.dat"), byRename ? "saved" : "oldsaved");
    // The next round creates spells.dat again, and Create fails if the name is still taken.
    ASSERT_TRUE(DeleteFileW(FullPath("spells.dat").c_str()));
    directory.Forget();
  }
}

TEST_F(WindowsDirectoryTest, AReadOnlyFileIsOpenedForReadingAndRefusesDeletion) {
  Create("users.new", "x", FILE_ATTRIBUTE_READONLY);
  const auto opened = directory.OpenExistingFile("users.new");
  ASSERT_TRUE(opened);
  // The open reports the attribute to the caller instead of failing because of it.
  EXPECT_TRUE(opened->readOnly);
  directory.CloseFile(opened->handle);
  EXPECT_EQ(ErrorOf([&] { directory.RemoveFile("users.new"); }), ErrorNumber::PathFileAccessError);
  EXPECT_EQ(Contents("users.new"), "x");
}

TEST_F(WindowsDirectoryTest, ANewFileTakesTheAttributesOfTheFileItReplacesWithoutReadOnly) {
  Create("users.bkp", "old", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  const auto like = directory.OpenExistingFile("users.bkp");
  ASSERT_TRUE(like);
  // The handle of the old file serves as the model. Its read-only attribute must not carry over to
  // the new file.
  const FileHandle created = directory.CreateNewFile("users.dat", like->handle);
  const unsigned char bytes[] = {1, 2, 3};
  directory.WriteFileAt(created, 0, bytes);
  directory.CloseFile(created);
  directory.CloseFile(like->handle);
  // Only these two bits are compared: the model has both, and the new file must have the archive
  // bit alone.
  EXPECT_EQ(Attributes("users.dat") & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE),
            FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(Contents("users.dat"), std::string("\1\2\3"));
  EXPECT_EQ(ErrorOf([&] { static_cast<void>(directory.CreateNewFile("USERS.DAT", std::nullopt)); }),
            ErrorNumber::FileAlreadyExists);
}

// The directory is read once, so a data file's name may hold a directory by the time the file is
// opened, for the run or to compare: it is refused as the Linux build refuses one, and not held.
TEST_F(WindowsDirectoryTest, ADirectoryUnderADataFilesNameIsRefusedAndNotHeldOpen) {
  Create("spells.dat", "data");
  // Makes the directory read its listing while the name is still a file. The swap below goes
  // through Win32 without Forget, so the directory goes on taking the name for a file until it
  // opens it.
  ASSERT_EQ(directory.FindFile("spells.dat"), "spells.dat");
  ASSERT_TRUE(DeleteFileW(FullPath("spells.dat").c_str()));
  ASSERT_TRUE(CreateDirectoryW(FullPath("spells.dat").c_str(), nullptr));

  const std::vector<std::function<void()>> opens = {
      [&] { static_cast<void>(directory.OpenExistingFile("spells.dat")); },
      [&] { static_cast<void>(directory.OpenToCompare("spells.dat")); }};
  for (const auto& open : opens) {
    const RunTimeError error = RaisedBy(open);
    EXPECT_EQ(error.number, ErrorNumber::PathFileAccessError);
    EXPECT_EQ(error.cause, ErrorCause::NotAFile);
    EXPECT_EQ(error.reason, "cannot open spells.dat: not a regular file");
    // The system can hand out a handle before the entry turns out to be a directory. The probe
    // shows that none is left open after the error.
    EXPECT_FALSE(HeldOpen(path() / "spells.dat"));
  }
}

// Taking an entry into the listing may run out of memory: the search is closed all the same.
TEST_F(WindowsDirectoryTest, TheSearchIsClosedWhereTakingAnEntryInFails) {
  Create("spells.dat", "data");
  Create("users.dat", "data");
  WIN32_FIND_DATAW found{};
  // A control for the probe: a search begun by hand must show as held and, once closed, must not.
  // Without it, the final check could pass merely because the probe sees nothing.
  const HANDLE search = FindFirstFileW(FullPath("*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(ScratchHeldOpen()) << "the probe does not see a search";
  FindClose(search);
  ASSERT_FALSE(ScratchHeldOpen());

  // The first allocation after the search has begun: the first entry's name.
  SetFaultHook([](SystemCallKind kind) {
    // Armed inside the hook and not before List, so that an allocation made before the directory
    // is read cannot use up the failure.
    if (kind == SystemCallKind::ReadDirectory) test::FailNextAllocation();
    return 0;
  });
  // Create has forgotten the listing, so this call has to read the directory and reaches the hook.
  EXPECT_THROW(static_cast<void>(directory.List()), std::bad_alloc);
  // Both are switched off before the checks, which allocate memory and read the directory
  // themselves.
  SetFaultHook(nullptr);
  test::FailNextAllocation(false);
  EXPECT_FALSE(ScratchHeldOpen()) << "the search was left open";
  // The failed reading must not stay behind as a partial listing: the next one gives both files.
  EXPECT_THAT(ListedNames(), ElementsAre("spells.dat", "users.dat"));
}

TEST_F(WindowsDirectoryTest, ASecondHolderOfTheDirectoryLockFindsItHeld) {
  EXPECT_EQ(LockDirectory(), DirectoryLock::Held);
  // A second call in the same process already counts as another holder, so the test needs no
  // second program.
  EXPECT_EQ(LockDirectory(), DirectoryLock::HeldByAnother);
  ASSERT_TRUE(CreateDirectoryW(FullPath("Other").c_str(), nullptr));
  ASSERT_TRUE(SetCurrentDirectoryW(FullPath("Other").c_str()));
  // The lock belongs to the current directory: Other is free although the scratch directory is
  // still locked.
  EXPECT_EQ(LockDirectory(), DirectoryLock::Held);
  // Windows does not remove a directory that is the current one of a process, so the test steps
  // out of Other before TearDown.
  ASSERT_TRUE(SetCurrentDirectoryW(L".."));
}

}  // namespace
}  // namespace quelbra
