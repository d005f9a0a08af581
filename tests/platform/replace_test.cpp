// The replace on each kind of volume, told apart by what the seam makes its renames answer: the
// link and the exchange, or the exchange refused (NFS), or no hard links with the exchange (FAT on
// a new kernel) or without it (FAT and exFAT through FUSE, where even the no-replace flag is
// refused). On each: what reaches the directory's flushes, and what becomes of a file that
// another program puts under the data name between two of the replace's calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "platform/file.h"
#include "platform/run_time_error.h"
#include "platform/system_call.h"
#include "support/error_of.h"
#include "support/scratch_directory.h"

namespace quelbra {
namespace {

using Bytes = std::vector<unsigned char>;
using test::ErrorOf;

const Bytes kPrevious{1};
const Bytes kNew{2};
const Bytes kOthers{9};

// What the seam makes of the calls of one operation, and what it saw of them.
struct Script {
  std::vector<int> renameErrors;  // the answer of each rename, link or exchange in turn: 0 makes it
  int otherProgramAfter = -1;
  bool beforeARename = false;
  void (*otherProgram)() = nullptr;
  int renames = 0;
  // A letter for each call: n a rename made, N one refused, a a creation, x a deletion, s a flush.
  std::string calls;
};
Script script;

char LetterOf(SystemCallKind kind) {
  switch (kind) {
    case SystemCallKind::Create:
      return 'a';
    case SystemCallKind::Remove:
      return 'x';
    case SystemCallKind::Sync:
      return 's';
    case SystemCallKind::Stat:
      return 't';
    default:
      return '.';
  }
}

int Scripted(SystemCallKind kind) {
  if (kind == SystemCallKind::Terminal) return 0;
  if (script.otherProgram != nullptr && script.renames == script.otherProgramAfter &&
      (!script.beforeARename || kind == SystemCallKind::Rename)) {
    script.otherProgram();
    script.otherProgram = nullptr;
  }
  if (kind != SystemCallKind::Rename) {
    script.calls += LetterOf(kind);
    return 0;
  }
  const auto turn = static_cast<std::size_t>(script.renames++);
  const int error = turn < script.renameErrors.size() ? script.renameErrors[turn] : 0;
  script.calls += error != 0 ? 'N' : 'n';
  return error;
}

// Whether the file was made: an exclusive creation fails where the name is taken.
bool WriteFile(const char* name, const Bytes& bytes, int flags) {
  const int file = open(name, O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
  if (file < 0) return false;
  EXPECT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(file);
  return true;
}

// Another program saves a file of its own as the data file: written beside it, then renamed
// over it.
void OtherProgramSavesTheDataFile() {
  WriteFile("spells.other", kOthers, O_EXCL);
  std::filesystem::rename("spells.other", "spells.dat");
}

// Another program puts a file of its own under the backup's name, as it saves.
void OtherProgramReplacesTheBackup() {
  WriteFile("spells.other", kOthers, O_EXCL);
  std::filesystem::rename("spells.other", "spells.bkp");
}

class ReplaceTest : public test::ScratchDirectory {
 protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    WriteBytes("spells.dat", kPrevious);
    WriteBytes("spells.tmp", kNew);
    ASSERT_EQ(directory.FindFile("spells.dat"), "spells.dat");
    converted = directory.IdentityOfFile("spells.dat");
  }
  void TearDown() override {
    SetFaultHook(nullptr);
    ScratchDirectory::TearDown();
  }

  // The renames answer `renameErrors` in turn; `otherProgram` acts once `after` of them were
  // made, right before the next call, or before the next rename.
  void Play(std::vector<int> renameErrors, int after = -1, bool beforeARename = false,
            void (*otherProgram)() = nullptr) {
    script = Script{};
    script.renameErrors = std::move(renameErrors);
    script.otherProgramAfter = after;
    script.beforeARename = beforeARename;
    script.otherProgram = otherProgram;
    SetFaultHook(&Scripted);
  }

  // The data file as the conversion read it.
  static inline FileIdentity converted;

  void Replace() { directory.ReplaceFile("spells.dat", "spells.tmp", "spells.bkp", converted); }

  std::optional<Bytes> Held(const std::string& name) {
    if (!std::filesystem::exists(name)) return std::nullopt;
    return ReadBytes(name);
  }
};

// The answers of the renames that make each kind of volume.
const std::vector<int> kExchange{};
const std::vector<int> kExchangeRefused{0, EINVAL};
const std::vector<int> kNoLinks{EPERM};
const std::vector<int> kNoLinksNorExchange{EPERM, EINVAL};
// renameat2's flags refused too: each rename then tries the flag and a link first.
const std::vector<int> kNoLinksNorFlags{EPERM, EINVAL, EINVAL, EPERM, 0, EINVAL, EPERM};

struct VolumeRow {
  const char* name;
  std::vector<int> renameErrors;
  // Without hard links nothing keeps the data file under a second name: each rename reaches the
  // disk before the next.
  bool eachRenameFlushed;
};

void PrintTo(const VolumeRow& row, std::ostream* out) { *out << row.name; }

class ReplaceOnEachVolume : public ReplaceTest, public ::testing::WithParamInterface<VolumeRow> {};

TEST_P(ReplaceOnEachVolume, PutsTheNewFileInPlaceAndFlushesTheDirectoryAfterItsRenames) {
  Play(GetParam().renameErrors);
  Replace();
  SetFaultHook(nullptr);

  EXPECT_EQ(Names(), (std::vector<std::string>{"spells.bkp", "spells.dat"}));
  EXPECT_EQ(ReadBytes("spells.dat"), kNew);
  EXPECT_EQ(ReadBytes("spells.bkp"), kPrevious);
  const std::string& calls = script.calls;
  const std::size_t lastChange = calls.find_last_of("nax");
  ASSERT_NE(lastChange, std::string::npos) << calls;
  EXPECT_NE(calls.find('s', lastChange), std::string::npos) << "the last change is not flushed: " << calls;
  if (!GetParam().eachRenameFlushed) return;
  for (std::size_t made = calls.find('n'); made < lastChange;) {
    const std::size_t next = calls.find('n', made + 1);
    EXPECT_NE(calls.substr(made, next - made).find('s'), std::string::npos)
        << "a rename not flushed before the next: " << calls;
    made = next;
  }
}

const VolumeRow kVolumes[] = {
    {"LinkAndExchange", kExchange, false},
    {"ExchangeRefusedEinval", kExchangeRefused, false},
    {"ExchangeRefusedEnosys", {0, ENOSYS}, false},
    // protected_hardlinks answers as a volume without links does.
    {"LinkRefusedEperm", kNoLinks, true},
    {"LinkUnsupportedEopnotsupp", {EOPNOTSUPP}, true},
    {"LinkAcrossMountsExdev", {EXDEV}, true},
    {"LinkTooManyEmlink", {EMLINK}, true},
    {"NoLinksNorExchange", kNoLinksNorExchange, true},
    {"NoLinksNorRenameFlags", kNoLinksNorFlags, true},
};

INSTANTIATE_TEST_SUITE_P(Volumes, ReplaceOnEachVolume, ::testing::ValuesIn(kVolumes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReplaceTest, ALinkThatFailsOtherwiseEndsTheReplaceWithNothingChanged) {
  Play({EIO});
  EXPECT_EQ(ErrorOf([&] { Replace(); }), ErrorNumber::DeviceIoError);
  EXPECT_EQ(Names(), (std::vector<std::string>{"spells.dat", "spells.tmp"}));
  EXPECT_EQ(ReadBytes("spells.dat"), kPrevious);
}

// Another program saves its own file as the data file between two calls of the replace: the
// replace ends with an error, and that file and the new one are both there. The previous file
// is kept too where it still had the backup's name; elsewhere the other program's save took it.
struct OtherProgramRow {
  const char* name;
  std::vector<int> renameErrors;
  int after;  // renames made before the other program saves
  ErrorNumber error;
  std::optional<Bytes> data, temporary, backup;
  void (*otherProgram)() = &OtherProgramSavesTheDataFile;
};

void PrintTo(const OtherProgramRow& row, std::ostream* out) { *out << row.name; }

class OtherProgramMeanwhile : public ReplaceTest, public ::testing::WithParamInterface<OtherProgramRow> {};

TEST_P(OtherProgramMeanwhile, EndsTheReplaceWithAnErrorAndBothFilesThere) {
  const OtherProgramRow& row = GetParam();
  Play(row.renameErrors, row.after, false, row.otherProgram);
  EXPECT_EQ(ErrorOf([&] { Replace(); }), row.error);
  SetFaultHook(nullptr);
  EXPECT_EQ(script.otherProgram, nullptr) << "the other program never came: " << script.calls;
  EXPECT_EQ(Held("spells.dat"), row.data);
  EXPECT_EQ(Held("spells.tmp"), row.temporary);
  EXPECT_EQ(Held("spells.bkp"), row.backup);
  EXPECT_FALSE(std::filesystem::exists("spells.other"));
}

const OtherProgramRow kOtherPrograms[] = {
    // The conversion read a file that is no longer there: what it made of it is deleted.
    {"BeforeTheReplaceBegins", kExchange, 0, ErrorNumber::FileAlreadyExists, kOthers, std::nullopt,
     std::nullopt},
    {"BeforeTheReplaceBeginsWithoutLinks", kNoLinksNorExchange, 0, ErrorNumber::FileAlreadyExists, kOthers,
     std::nullopt, std::nullopt},
    // The rename over the data name would leave the previous file under no name.
    {"BackupReplacedBetweenTheLinkAndTheRenameOverTheDataName", kExchangeRefused, 2,
     ErrorNumber::FileAlreadyExists, kPrevious, kNew, kOthers, &OtherProgramReplacesTheBackup},
    // Swapped out, its file is swapped back.
    {"BetweenTheLinkAndTheExchange", kExchange, 1, ErrorNumber::FileAlreadyExists, kOthers, kNew, kPrevious},
    // The swap back fails: its own error, and each file still under a name of its own.
    {"BetweenTheLinkAndTheExchangeWhoseSwapBackFails",
     {0, 0, EIO},
     1,
     ErrorNumber::DeviceIoError,
     kNew,
     kOthers,
     kPrevious},
    {"BetweenTheRefusedExchangeAndTheRename", kExchangeRefused, 2, ErrorNumber::FileAlreadyExists, kOthers,
     kNew, kPrevious},
    {"BetweenTheRefusedLinkAndTheExchange", kNoLinks, 1, ErrorNumber::FileAlreadyExists, kOthers, kNew,
     std::nullopt},
    // Renamed to the backup name, its file is renamed back.
    {"BetweenTheRefusedExchangeAndTheFirstRename", kNoLinksNorExchange, 2, ErrorNumber::FileAlreadyExists,
     kOthers, kNew, std::nullopt},
    {"BetweenTheTwoRenames", kNoLinksNorExchange, 3, ErrorNumber::FileAlreadyExists, kOthers, kNew,
     kPrevious},
    {"BetweenTheRefusedFlagsAndTheFirstRename", kNoLinksNorFlags, 4, ErrorNumber::FileAlreadyExists, kOthers,
     kNew, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Moments, OtherProgramMeanwhile, ::testing::ValuesIn(kOtherPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

// A game that writes into the data file in place keeps its inode, but not its length and time.
TEST_F(ReplaceTest, ADataFileWrittenToSinceItWasReadIsKeptAndTheNewFileDeleted) {
  ASSERT_TRUE(WriteFile("spells.dat", kOthers, O_APPEND));
  EXPECT_EQ(ErrorOf([&] { Replace(); }), ErrorNumber::FileAlreadyExists);
  EXPECT_EQ(Names(), (std::vector<std::string>{"spells.dat"}));
  EXPECT_EQ(ReadBytes("spells.dat"), (Bytes{1, 9}));
}

// Without renameat2's flag and without hard links, a rename first looks whether anything stands
// under the new name: a file, a directory or a dangling symbolic link that another program made
// there by then stops the rename, with both files kept. Nothing of the rename's own ever stands
// under the new name but the whole file.
void OtherProgramMakesAFile() { WriteFile("help.dat", kOthers, O_EXCL); }
void OtherProgramMakesADirectory() { std::filesystem::create_directory("help.dat"); }
void OtherProgramMakesADanglingLink() { std::filesystem::create_symlink("nowhere", "help.dat"); }

TEST_F(ReplaceTest, ARenameWithoutFlagsOrLinksNeverReplacesWhatStandsUnderTheNewNameWhenItLooks) {
  for (void (*otherProgram)() :
       {&OtherProgramMakesAFile, &OtherProgramMakesADirectory, &OtherProgramMakesADanglingLink}) {
    WriteBytes("help.new", kNew);
    ASSERT_EQ(directory.FindFile("help.new"), "help.new");
    Play({EINVAL, EPERM}, 2, false, otherProgram);
    EXPECT_EQ(ErrorOf([&] { directory.RenameFile("help.new", "help.dat"); }), ErrorNumber::FileAlreadyExists);
    SetFaultHook(nullptr);
    EXPECT_EQ(script.otherProgram, nullptr) << script.calls;
    EXPECT_EQ(script.calls, "NNt") << "a rename or a creation after the look";
    EXPECT_EQ(ReadBytes("help.new"), kNew);
    if (otherProgram == &OtherProgramMakesAFile) {
      EXPECT_EQ(ReadBytes("help.dat"), kOthers);
    }
    std::filesystem::remove("help.dat");
    std::filesystem::remove("help.new");
  }
}

// The rename's own calls make nothing under the new name: where the rename itself fails, the
// file is still whole under its old name, and the new name is free.
TEST_F(ReplaceTest, ARenameWithoutFlagsOrLinksThatFailsLeavesNothingUnderTheNewName) {
  WriteBytes("help.new", kNew);
  ASSERT_EQ(directory.FindFile("help.new"), "help.new");
  Play({EINVAL, EPERM, EIO});
  EXPECT_EQ(ErrorOf([&] { directory.RenameFile("help.new", "help.dat"); }), ErrorNumber::DeviceIoError);
  SetFaultHook(nullptr);
  EXPECT_EQ(script.calls.find('a'), std::string::npos) << script.calls;
  EXPECT_EQ(Names(), (std::vector<std::string>{"help.new", "spells.dat", "spells.tmp"}));
  EXPECT_EQ(ReadBytes("help.new"), kNew);
}

}  // namespace
}  // namespace quelbra
