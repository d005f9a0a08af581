// Directories that a careless or hostile hand prepared: odd names, entries that are no files,
// lengths that are no whole number of records, files too large to count. Each has one clear
// outcome, and none hangs, crashes or loses data.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "e2e/upgrade_runs.h"

namespace quelbra::test {
namespace {

namespace fs = std::filesystem;

const std::string kHelp = PatternBytes(120, 21);
const std::string kOther = PatternBytes(33, 22);
const std::string kSpellsNew = PatternBytes(3 * 216, 23);
const std::string kSpells = PatternBytes(10 * 258, 24);  // ten spell records of the v4.4a layout

// Directory entries as a test expects them afterwards.
EntryState Folder() { return {'d', 0755, ""}; }
EntryState Fifo() { return {'p', 0644, ""}; }
EntryState Link() { return {'l', 0777, ""}; }

void PutFolder(const fs::path& directory, const std::string& name) {
  ASSERT_EQ(mkdir((directory / name).c_str(), 0755), 0) << name;
  ASSERT_EQ(chmod((directory / name).c_str(), 0755), 0);
}
void PutFifo(const fs::path& directory, const std::string& name) {
  ASSERT_EQ(mkfifo((directory / name).c_str(), 0644), 0) << name;
  ASSERT_EQ(chmod((directory / name).c_str(), 0644), 0);
}
void PutLink(const fs::path& directory, const std::string& name, const std::string& target) {
  ASSERT_EQ(symlink(target.c_str(), (directory / name).c_str()), 0) << name;
}

// How the console draws a byte: below 0x20 and 0x7F as their code page 437 glyphs, the rest
// as they are.
std::string Drawn(const std::string& text) {
  static const char* const kGlyphs[32] = {" ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙",
                                          "♂", "♀", "♪", "♫", "☼", "►", "◄", "↕", "‼", "¶", "§",
                                          "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};
  std::string drawn;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    drawn += byte < 0x20 ? kGlyphs[byte] : byte == 0x7F ? "⌂" : std::string(1, c);
  }
  return drawn;
}

Line RenamedDrawn(const std::string& newName, const std::string& targetName) {
  return Renamed(Drawn(newName), Drawn(targetName));
}

const Line kSpellsUpgraded = Upgraded("Spells.dat file upgraded from v4.4a to v4.7a.");

// A name that moves the cursor, clears the screen, sets the window title and rings the bell on
// a terminal that obeys it.
const std::string kControlStem = "ctl\x1b[2J\x1b]0;owned\x07\r\n\t\x7f\x01";
const std::string kControlStemLowered = "ctl\x1b[2j\x1b]0;owned\x07\r\n\t\x7f\x01";  // as printed and renamed
const std::string kLongStem(251, 'a');  // with ".new" 255 bytes, the longest name there is
const std::string kOtherLongStem(251, 'b');
const std::string kNotUtf8Stem = "caf\xe9\xff\xfe\xc3(";

struct HostileCase {
  const char* name;
  std::function<void(const fs::path&)> setup;
  int exitStatus;
  Lines fileLines;  // between the dialogue and the end, in any order
  Snapshot after;
  std::string reason = {};  // of a stop, on standard error
};

void PrintTo(const HostileCase& row, std::ostream* out) { *out << row.name; }

const HostileCase kCases[] = {
    {"ControlBytesInANameAreDrawn",
     [](const fs::path& d) { Put(d, kControlStem + ".new", kHelp); },
     0,
     {RenamedDrawn(kControlStemLowered + ".new", kControlStemLowered + ".dat")},
     {{kControlStemLowered + ".dat", RegularFile(kHelp)}}},
    {"NamesOf255Bytes",
     [](const fs::path& d) {
       Put(d, kLongStem + ".new", kHelp);
       Put(d, kOtherLongStem + ".new", kSpellsNew);
       Put(d, kOtherLongStem + ".dat", kOther);
     },
     0,
     {Renamed(kLongStem + ".new", kLongStem + ".dat")},
     {{kLongStem + ".dat", RegularFile(kHelp)}, {kOtherLongStem + ".dat", RegularFile(kOther)}}},
    {"NameThatIsNoUtf8PassesAsItsBytes",
     [](const fs::path& d) { Put(d, kNotUtf8Stem + ".new", kHelp); },
     0,
     {Renamed(kNotUtf8Stem + ".new", kNotUtf8Stem + ".dat")},
     {{kNotUtf8Stem + ".dat", RegularFile(kHelp)}}},
    {"TargetNameEndsAtTheFirstDot",
     [](const fs::path& d) {
       Put(d, "help.v2.new", kHelp);
       Put(d, "notes..new", kOther);
       Put(d, "spells.old.new", kSpellsNew);
       Put(d, "spells.dat", kSpells);
     },
     0,
     {Renamed("help.v2.new", "help.dat"), Renamed("notes..new", "notes.dat"), kSpellsUpgraded},
     {{"help.dat", RegularFile(kHelp)},
      {"notes.dat", RegularFile(kOther)},
      {"spells.dat", RegularFile(Convert(Conversion::Spells, kSpells))},
      {"spells.bkp", RegularFile(kSpells)}}},
    {"NewNamesThatAreNoFilesAreLeftAlone",
     [](const fs::path& d) {
       Put(d, "help.new", kHelp);
       Put(d, "real.txt", kOther);
       PutFolder(d, "folder.new");
       PutFifo(d, "fifo.new");
       PutLink(d, "link.new", "real.txt");
       PutLink(d, "dangling.new", "nowhere.txt");
       PutLink(d, "up.new", "..");
     },
     0,
     {Renamed("help.new", "help.dat")},
     {{"help.dat", RegularFile(kHelp)},
      {"real.txt", RegularFile(kOther)},
      {"folder.new", Folder()},
      {"fifo.new", Fifo()},
      {"link.new", Link()},
      {"dangling.new", Link()},
      {"up.new", Link()}}},
    {"DataNameThatIsAFolderStopsTheRename",
     [](const fs::path& d) {
       Put(d, "spells.new", kSpellsNew);
       PutFolder(d, "spells.dat");
     },
     58,
     {},
     {{"spells.new", RegularFile(kSpellsNew)}, {"spells.dat", Folder()}},
     "cannot rename spells.new to spells.dat: a directory has that name"},
    {"DataNameThatIsAFifoStopsTheRename",
     [](const fs::path& d) {
       Put(d, "spells.new", kSpellsNew);
       PutFifo(d, "spells.dat");
     },
     58,
     {},
     {{"spells.new", RegularFile(kSpellsNew)}, {"spells.dat", Fifo()}},
     "cannot rename spells.new to spells.dat: a link or special file has that name"},
    {"DataNameThatIsALinkStopsTheRename",
     [](const fs::path& d) {
       Put(d, "spells.new", kSpellsNew);
       Put(d, "real.v44", kSpells);
       PutLink(d, "spells.dat", "real.v44");
     },
     58,
     {},
     {{"spells.new", RegularFile(kSpellsNew)}, {"real.v44", RegularFile(kSpells)}, {"spells.dat", Link()}},
     "cannot rename spells.new to spells.dat: a link or special file has that name"},
    {"BackupNameThatIsAFolderKeepsTheDataFile",
     [](const fs::path& d) {
       Put(d, "spells.new", kSpellsNew);
       Put(d, "spells.dat", kSpells);
       PutFolder(d, "spells.bkp");
     },
     58,
     {},
     {{"spells.dat", RegularFile(kSpells)},
      {"spells.bkp", Folder()},
      {"spells.new", RegularFile(kSpellsNew)}},
     "cannot rename spells.dat to spells.bkp: a directory has that name"},
    {"BackupNameThatIsAFifoKeepsTheDataFile",
     [](const fs::path& d) {
       Put(d, "spells.new", kSpellsNew);
       Put(d, "spells.dat", kSpells);
       PutFifo(d, "spells.bkp");
     },
     58,
     {},
     {{"spells.dat", RegularFile(kSpells)}, {"spells.bkp", Fifo()}, {"spells.new", RegularFile(kSpellsNew)}},
     "cannot rename spells.dat to spells.bkp: a link or special file has that name"},
    {"BackupNameThatIsALinkKeepsTheDataFile",
     [](const fs::path& d) {
       Put(d, "spells.new", kSpellsNew);
       Put(d, "spells.dat", kSpells);
       Put(d, "other.txt", kOther);
       PutLink(d, "spells.bkp", "other.txt");
     },
     58,
     {},
     {{"spells.dat", RegularFile(kSpells)},
      {"other.txt", RegularFile(kOther)},
      {"spells.bkp", Link()},
      {"spells.new", RegularFile(kSpellsNew)}},
     "cannot rename spells.dat to spells.bkp: a link or special file has that name"},
    // What stops a conversion before its first change stops the run before its .new is deleted,
    // so that the next run converts the file.
    {"ReadOnlyOldBackupKeepsTheNewFile",
     [](const fs::path& d) {
       Put(d, "spells.new", kSpellsNew);
       Put(d, "spells.dat", kSpells);
       Put(d, "spells.bkp", kOther);
       ASSERT_EQ(chmod((d / "spells.bkp").c_str(), 0444), 0);
     },
     75,
     {},
     {{"spells.dat", RegularFile(kSpells)},
      {"spells.bkp", RegularFile(kOther, 0444)},
      {"spells.new", RegularFile(kSpellsNew)}},
     "cannot delete spells.bkp: the file is read-only"},
};

// A read-only users.dat from v4.4a: its first conversion keeps it, read-only, as the backup,
// which the second conversion may not delete.
HostileCase ReadOnlyUsersFile() {
  const std::string users = PatternBytes(4 * 1104, 26);
  const DataFileUpgrade upgrade = UpgradeFromV44a("users", users);
  return {"ReadOnlyUsersFileStopsBeforeItsSecondConversion",
          [users](const fs::path& d) {
            Put(d, "users.new", kSpellsNew);
            Put(d, "users.dat", users);
            ASSERT_EQ(chmod((d / "users.dat").c_str(), 0444), 0);
          },
          75,
          {Upgraded(upgrade.messages[0])},
          {{"users.dat", RegularFile(upgrade.stages[1])},
           {"users.bkp", RegularFile(users, 0444)},
           {"users.new", RegularFile(kSpellsNew)}},
          "cannot delete users.bkp: the file is read-only; users.bkp is the read-only users.dat that was "
          "upgraded: make it writable, then run Quelbra again"};
}

class HostileDirectory : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileDirectory, HasOneClearOutcome) {
  const HostileCase& row = GetParam();
  TempDir dir;
  row.setup(dir.Path());

  RunResult result = RunProgram(dir.Path(), OnTerminal("Y1"));

  ExpectEndedNormally(result, row.exitStatus);
  ExpectLines(result.screen, AcceptedDialogue("1"), row.fileLines,
              row.exitStatus == 0 ? Closing() : Lines{CriticalError(row.exitStatus), StopReason(row.reason)});
  ExpectTidyTerminalEnd(result);
  // Nothing from a name reaches the terminal as a control byte: the line ends are the only ones.
  for (const char control : std::string("\x07\x08\x09\x0b\x0c\x7f")) {
    EXPECT_EQ(result.output.find(control), std::string::npos) << result.Describe();
  }
  EXPECT_EQ(result.output.find("\x1b]"), std::string::npos) << result.Describe();
  EXPECT_EQ(result.output.find("\x1b[2J"), std::string::npos) << result.Describe();
  EXPECT_EQ(ReadDirectory(dir.Path()), row.after);
}

INSTANTIATE_TEST_SUITE_P(Entries, HostileDirectory, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(ReadOnly, HostileDirectory, ::testing::Values(ReadOnlyUsersFile()),
                         [](const auto& info) { return std::string(info.param.name); });

// Data files one byte short of, equal to and one byte over a whole number of records: only the
// whole one is converted; the others stay as they are, silently, their .new files gone.
struct LengthCase {
  std::string stem;
  int recordLength;
  int byteOver;  // -1, 0 or +1
};

class RecordMultiples : public ::testing::TestWithParam<LengthCase> {};

TEST_P(RecordMultiples, OnlyWholeRecordsAreConverted) {
  const LengthCase& row = GetParam();
  const std::string found = PatternBytes(static_cast<std::size_t>(7 * row.recordLength + row.byteOver), 25);
  TempDir dir;
  Put(dir.Path(), row.stem + ".new", kSpellsNew);
  Put(dir.Path(), row.stem + ".dat", found);

  RunResult result = RunProgram(dir.Path(), OnTerminal("Y1"));

  ExpectEndedNormally(result, 0);
  ExpectTidyTerminalEnd(result);
  if (row.byteOver != 0) {
    ExpectLines(result.screen, AcceptedDialogue("1"), {}, Closing());
    EXPECT_EQ(ReadDirectory(dir.Path()), (Snapshot{{row.stem + ".dat", RegularFile(found)}}));
    return;
  }
  const DataFileUpgrade upgrade = UpgradeFromV44a(row.stem, found);
  Lines messages;
  for (const std::string& message : upgrade.messages) messages.push_back(Upgraded(message));
  ExpectLines(result.screen, AcceptedDialogue("1"), messages, Closing());
  const auto last = static_cast<std::size_t>(upgrade.LastStage());
  EXPECT_EQ(ReadDirectory(dir.Path()),
            (Snapshot{{row.stem + ".dat", RegularFile(upgrade.stages[last])},
                      {row.stem + ".bkp", RegularFile(upgrade.stages[last - 1])}}));
}

std::vector<LengthCase> LengthCases() {
  const std::pair<const char*, int> files[] = {{"spells", 258},   {"monsters", 186}, {"nonplyrs", 186},
                                               {"treasure", 150}, {"rooms", 978},    {"users", 1104}};
  std::vector<LengthCase> cases;
  for (const auto& [stem, length] : files) {
    for (const int over : {-1, 0, 1}) cases.push_back({stem, length, over});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Lengths, RecordMultiples, ::testing::ValuesIn(LengthCases()), [](const auto& info) {
  const int over = info.param.byteOver;
  return info.param.stem + (over < 0 ? "OneByteShort" : over > 0 ? "OneByteOver" : "WholeRecords");
});

TEST(HostileDataFiles, EmptyDataFilesAreConvertedToEmptyFiles) {
  TempDir dir;
  Lines messages;
  Snapshot after;
  for (const std::string& stem : DataFileStems()) {
    Put(dir.Path(), stem + ".new", kSpellsNew);
    Put(dir.Path(), stem + ".dat", "");
    for (const std::string& message : UpgradeFromV44a(stem, "").messages)
      messages.push_back(Upgraded(message));
    after[stem + ".dat"] = RegularFile("");
    after[stem + ".bkp"] = RegularFile("");
  }

  RunResult result = RunProgram(dir.Path(), OnTerminal("Y1"));

  ExpectEndedNormally(result, 0);
  ExpectLines(result.screen, AcceptedDialogue("1"), messages, Closing());
  ExpectTidyTerminalEnd(result);
  EXPECT_EQ(ReadDirectory(dir.Path()), after);
}

// 4,000,000 user records of 1104 bytes are 4,416,000,000 bytes, more than 32 bits can count
// (cut to 32 bits the length would be no whole number of records and the file would be left
// alone). The length passes the size test, which stops the run with overflow before anything
// is changed.
TEST(HostileDataFiles, UserFileOverFourGibibytesOverflowsTheRecordCount) {
  constexpr off_t kLength = off_t{4'000'000} * 1104;
  const std::string head = "first user record";
  const std::string tail = "last user record";
  TempDir dir;
  Put(dir.Path(), "users.new", kSpellsNew);
  {
    const int descriptor = open((dir / "users.dat").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(pwrite(descriptor, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(pwrite(descriptor, tail.data(), tail.size(), kLength - static_cast<off_t>(tail.size())),
              static_cast<ssize_t>(tail.size()));
    close(descriptor);
  }
  struct stat before {};
  ASSERT_EQ(stat((dir / "users.dat").c_str(), &before), 0);
  ASSERT_EQ(before.st_size, kLength);

  RunResult result = RunProgram(dir.Path(), OnTerminal("Y1"));

  ExpectEndedNormally(result, 6);
  ExpectLines(result.screen, AcceptedDialogue("1"), {},
              {CriticalError(6),
               StopReason("users.dat holds more than 32,767 records, more than a data file may hold")});
  ExpectTidyTerminalEnd(result);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"users.dat", "users.new"}));
  // The data file is the very file it was, whole.
  struct stat after {};
  ASSERT_EQ(stat((dir / "users.dat").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_size, kLength);
  const int descriptor = open((dir / "users.dat").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  std::string readHead(head.size(), '\0'), readTail(tail.size(), '\0');
  EXPECT_EQ(pread(descriptor, readHead.data(), readHead.size(), 0), static_cast<ssize_t>(head.size()));
  EXPECT_EQ(pread(descriptor, readTail.data(), readTail.size(), kLength - static_cast<off_t>(tail.size())),
            static_cast<ssize_t>(tail.size()));
  close(descriptor);
  EXPECT_EQ(readHead, head);
  EXPECT_EQ(readTail, tail);
}

}  // namespace
}  // namespace quelbra::test
