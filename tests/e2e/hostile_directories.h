// Directories that a careless or hostile hand prepared: odd names, entries that are no files,
// lengths that are no whole number of records, files too large to count. The end-to-end tests
// hold each to its one outcome; the differential check of two builds plays both builds on them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/upgrade_runs.h"

namespace quelbra::test::hostile {

namespace fs = std::filesystem;

inline const std::string kHelp = PatternBytes(120, 21);
inline const std::string kOther = PatternBytes(33, 22);
inline const std::string kSpellsNew = PatternBytes(3 * 216, 23);
inline const std::string kSpells = PatternBytes(10 * 258, 24);  // ten spell records of the v4.4a layout

// Directory entries as a test expects them afterwards.
inline EntryState Folder() { return {'d', 0755, ""}; }
inline EntryState Fifo() { return {'p', 0644, ""}; }
inline EntryState Link() { return {'l', 0777, ""}; }

inline void PutFolder(const fs::path& directory, const std::string& name) {
  ASSERT_EQ(mkdir((directory / name).c_str(), 0755), 0) << name;
  ASSERT_EQ(chmod((directory / name).c_str(), 0755), 0);
}
inline void PutFifo(const fs::path& directory, const std::string& name) {
  ASSERT_EQ(mkfifo((directory / name).c_str(), 0644), 0) << name;
  ASSERT_EQ(chmod((directory / name).c_str(), 0644), 0);
}
inline void PutLink(const fs::path& directory, const std::string& name, const std::string& target) {
  ASSERT_EQ(symlink(target.c_str(), (directory / name).c_str()), 0) << name;
}

// How the console draws a byte: below 0x20 and 0x7F as their code page 437 glyphs, the rest
// as they are.
inline std::string Drawn(const std::string& text) {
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

inline Line RenamedDrawn(const std::string& newName, const std::string& targetName) {
  return Renamed(Drawn(newName), Drawn(targetName));
}

inline const Line kSpellsUpgraded = Upgraded("Spells.dat file upgraded from v4.4a to v4.7a.");

// A name that moves the cursor, clears the screen, sets the window title and rings the bell on
// a terminal that obeys it.
inline const std::string kControlStem = "ctl\x1b[2J\x1b]0;owned\x07\r\n\t\x7f\x01";
inline const std::string kControlStemLowered =
    "ctl\x1b[2j\x1b]0;owned\x07\r\n\t\x7f\x01";  // as printed and renamed
inline const std::string kLongStem(251, 'a');    // with ".new" 255 bytes, the longest name there is
inline const std::string kOtherLongStem(251, 'b');
inline const std::string kNotUtf8Stem = "caf\xe9\xff\xfe\xc3(";

struct HostileCase {
  const char* name;
  std::function<void(const fs::path&)> setup;
  int exitStatus;
  Lines fileLines;  // between the dialogue and the end, in any order
  Snapshot after;
  std::string reason = {};  // of a stop, on standard error
};

inline void PrintTo(const HostileCase& row, std::ostream* out) { *out << row.name; }

inline const HostileCase kCases[] = {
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
inline HostileCase ReadOnlyUsersFile() {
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

// Data files one byte short of, equal to and one byte over a whole number of records, each beside
// its .new.
struct LengthCase {
  std::string stem;
  int recordLength;
  int byteOver;  // -1, 0 or +1
};

inline std::vector<LengthCase> LengthCases() {
  const std::pair<const char*, int> files[] = {{"spells", 258},   {"monsters", 186}, {"nonplyrs", 186},
                                               {"treasure", 150}, {"rooms", 978},    {"users", 1104}};
  std::vector<LengthCase> cases;
  for (const auto& [stem, length] : files) {
    for (const int over : {-1, 0, 1}) cases.push_back({stem, length, over});
  }
  return cases;
}

inline std::string NameOf(const LengthCase& row) {
  return row.stem + (row.byteOver < 0 ? "OneByteShort" : row.byteOver > 0 ? "OneByteOver" : "WholeRecords");
}

// The data file that the case puts beside its .new.
inline std::string DataFileOf(const LengthCase& row) {
  return PatternBytes(static_cast<std::size_t>(7 * row.recordLength + row.byteOver), 25);
}

inline void PutLengthCase(const fs::path& directory, const LengthCase& row) {
  Put(directory, row.stem + ".new", kSpellsNew);
  Put(directory, row.stem + ".dat", DataFileOf(row));
}

// Every data file empty, each beside its .new.
inline void PutEmptyDataFiles(const fs::path& directory) {
  for (const std::string& stem : DataFileStems()) {
    Put(directory, stem + ".new", kSpellsNew);
    Put(directory, stem + ".dat", "");
  }
}

// 4,000,000 user records of 1104 bytes are 4,416,000,000 bytes, more than 32 bits can count: a
// sparse users.dat of that length, its first and last bytes written, beside users.new.
inline constexpr off_t kOversizedLength = off_t{4'000'000} * 1104;
inline const std::string kOversizedHead = "first user record";
inline const std::string kOversizedTail = "last user record";

inline void PutOversizedUsersFile(const fs::path& directory) {
  Put(directory, "users.new", kSpellsNew);
  const int descriptor =
      open((directory / "users.dat").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(descriptor, 0);
  ASSERT_EQ(pwrite(descriptor, kOversizedHead.data(), kOversizedHead.size(), 0),
            static_cast<ssize_t>(kOversizedHead.size()));
  ASSERT_EQ(pwrite(descriptor, kOversizedTail.data(), kOversizedTail.size(),
                   kOversizedLength - static_cast<off_t>(kOversizedTail.size())),
            static_cast<ssize_t>(kOversizedTail.size()));
  close(descriptor);
}

}  // namespace quelbra::test::hostile
