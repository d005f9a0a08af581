// Installation of the .new files after an accepted dialogue: what is renamed, what is deleted,
// which lines report it, and that nothing is touched before the version is chosen.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "e2e/e2e.h"

namespace quelbra::test {
namespace {

// Each pattern here has its own length and its own second argument, so a file that ends up under
// the wrong name, or with another file's bytes, fails the comparison of contents.
const std::string kHelp = PatternBytes(300, 1);
const std::string kNotes = PatternBytes(77, 2);
const std::string kReadmeNew = PatternBytes(40, 3);
const std::string kReadmeOld = PatternBytes(50, 4);
const std::string kOther = PatternBytes(20, 5);
const std::string kHidden = PatternBytes(10, 6);
const std::string kSpells = PatternBytes(2580, 7);  // ten spell records of the v4.4a layout
const std::string kSpellsNew = PatternBytes(432, 8);

// The starting version in each text decides which keys bring the line: spells start at v4.4a, so
// only key 1 reports them; rooms start at v4.5a, so keys 1 and 2 both do.
const Line kSpellsUpgraded = Upgraded("Spells.dat file upgraded from v4.4a to v4.7a.");
const Line kRoomsUpgraded = Upgraded("Rooms.dat file upgraded from v4.5a to v4.7a.");

// Empty data files pass every size test and convert without records, so the version chosen
// shows in which converters report.
const std::vector<Entry> kVersionProbe = {File("spells.new", kSpellsNew), File("spells.dat"),
                                          File("rooms.new", kSpellsNew), File("rooms.dat")};

// One run: the directory before it, the version key typed, and the lines and entries expected
// afterwards. The name also becomes the test's name, so it must be unique in the table and hold no
// spaces or punctuation.
struct InstallationCase {
  const char* name;
  std::vector<Entry> setup;
  std::string versionKey;
  Lines fileLines;                                  // between the menu and the closing lines, in any order
  // Compared as a whole map, so a .new file left behind or an unexpected .bkp fails the row as
  // surely as wrong bytes. A directory stands as kIsDirectory in place of contents.
  std::map<std::string, std::string> entriesAfter;  // by lower-cased name
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; without it a failure would print the row as raw bytes.
void PrintTo(const InstallationCase& row, std::ostream* out) { *out << row.name; }

// The rows copy the constants above as they are initialised, in order of definition, so those must
// stay above this table. A .bkp in the last field marks a converted file: with key 2 the probe
// gives rooms.bkp but no spells.bkp.
const InstallationCase kCases[] = {
    {"RenamesNewFileWithoutCounterpart",
     {File("help.new", kHelp)},
     "1",
     {Renamed("help.new", "help.dat")},
     {{"help.dat", kHelp}}},
    {"RenamedDataFileIsNotConverted",
     {File("spells.new", kSpells)},
     "1",
     {Renamed("spells.new", "spells.dat")},
     {{"spells.dat", kSpells}}},
    {"TargetNameEndsAtTheFirstFullStop",
     {File("notes.v2.new", kNotes)},
     "3",
     {Renamed("notes.v2.new", "notes.dat")},
     {{"notes.dat", kNotes}}},
    {"UpperCaseNameIsReportedInLowerCase",
     {File("HELP.NEW", kHelp)},
     "1",
     {Renamed("help.new", "help.dat")},
     {{"help.dat", kHelp}}},
    {"UpperCasePairDeletesStoredNewFile",
     {File("SPELLS.NEW", kSpellsNew), File("SPELLS.DAT", kSpells)},
     "3",
     {},
     {{"spells.dat", kSpells}}},
    {"UpperCasePairConvertsStoredDataFile",
     {File("SPELLS.NEW", kSpellsNew), File("SPELLS.DAT")},
     "1",
     {kSpellsUpgraded},
     {{"spells.bkp", ""}, {"spells.dat", ""}}},
    {"NewFileBesideOtherDataFileIsDeleted",
     {File("readme.new", kReadmeNew), File("readme.dat", kReadmeOld)},
     "1",
     {},
     {{"readme.dat", kReadmeOld}}},
    {"ReadOnlyCounterpartStaysUntouched",
     {File("readme.new", kReadmeNew), ReadOnlyFile("readme.dat", kReadmeOld)},
     "1",
     {},
     {{"readme.dat", kReadmeOld}}},
    {"SeveralNewFilesAreEachHandledOnce",
     {File("help.new", kHelp), File("notes.new", kNotes), File("readme.new", kReadmeNew),
      File("readme.dat", kReadmeOld), File("other.txt", kOther)},
     "3",
     {Renamed("help.new", "help.dat"), Renamed("notes.new", "notes.dat")},
     {{"help.dat", kHelp}, {"notes.dat", kNotes}, {"other.txt", kOther}, {"readme.dat", kReadmeOld}}},
    {"HiddenFilesAndDirectoriesAreIgnored",
     {File("help.new", kHelp), File(".x.new", kHidden), Directory("d.new")},
     "1",
     {Renamed("help.new", "help.dat")},
     {{".x.new", kHidden}, {"d.new", kIsDirectory}, {"help.dat", kHelp}}},
    {"Version1ConvertsFromV44",
     kVersionProbe,
     "1",
     {kSpellsUpgraded, kRoomsUpgraded},
     {{"rooms.bkp", ""}, {"rooms.dat", ""}, {"spells.bkp", ""}, {"spells.dat", ""}}},
    {"Version2ConvertsFromV45",
     kVersionProbe,
     "2",
     {kRoomsUpgraded},
     {{"rooms.bkp", ""}, {"rooms.dat", ""}, {"spells.dat", ""}}},
    {"Version3ConvertsNothing", kVersionProbe, "3", {}, {{"rooms.dat", ""}, {"spells.dat", ""}}},
    {"Version4IsVersion3", kVersionProbe, "4", {}, {{"rooms.dat", ""}, {"spells.dat", ""}}},
};

class Installation : public ::testing::TestWithParam<InstallationCase> {};

TEST_P(Installation, HandlesEveryNewFile) {
  const InstallationCase& row = GetParam();
  TempDir dir;
  dir.Create(row.setup);

  // Y accepts the confirmation and the next key answers the version question, so key 3 is typed as
  // "Y3".
  RunResult result = RunProgram(dir.Path(), OnTerminal("Y" + row.versionKey));

  ExpectEndedNormally(result, 0);
  ExpectLines(result.screen, AcceptedDialogue(row.versionKey), row.fileLines, Closing());
  ExpectTidyTerminalEnd(result);
  EXPECT_EQ(EntriesByLowerName(dir), row.entriesAfter);
}

INSTANTIATE_TEST_SUITE_P(Files, Installation, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A refused or unanswered dialogue leaves the directory exactly as it was: no entry added,
// removed, renamed or changed, not even the directory's modification time.
struct UntouchedCase {
  const char* name;
  RunOptions options;
};

void PrintTo(const UntouchedCase& row, std::ostream* out) { *out << row.name; }

// Types no version key, so the run is left waiting at the second question until the kill ends it.
RunOptions KilledAtVersionQuestion() {
  RunOptions options = OnTerminal("Y");
  // Must match the end of the version prompt exactly; otherwise the kill never comes.
  options.killWhenOutputContains = "(4)New Install: ";
  return options;
}

// Rows end the dialogue at either question by a wrong key, by a key that sends several bytes
// (Down, Page Down), by the end of piped input, or by a kill. 5 is just past the last version, 4.
const UntouchedCase kUntouchedCases[] = {
    {"RefusedConfirmation", OnTerminal("n")},
    {"ExtendedKeyAsConfirmation", OnTerminal("\x1b[B")},
    {"RefusedVersion", OnTerminal("Y5")},
    {"ExtendedKeyAsVersion", OnTerminal("Y\x1b[6~")},
    {"EndOfInputAtConfirmation", ThroughPipe("")},
    {"EndOfInputAtVersion", ThroughPipe("Y")},
    {"WaitingAtVersion", KilledAtVersionQuestion()},
};

class Untouched : public ::testing::TestWithParam<UntouchedCase> {};

TEST_P(Untouched, BeforeTheVersionIsChosen) {
  TempDir dir;
  // Holds work for every kind of step: help.new to rename, readme.new to delete, spells to
  // convert, and entries to ignore. Whichever step ran too early would show.
  dir.Create({File("help.new", kHelp), File("readme.new", kReadmeNew), File("readme.dat", kReadmeOld),
              File("spells.new", kSpellsNew), File("spells.dat", kSpells), ReadOnlyFile("ro.new", kOther),
              File(".x.new", kHidden), Directory("d.new")});
  Snapshot before = dir.Take();
  // A file created and removed again leaves the snapshot equal but moves the directory's
  // modification time, so that is taken too, after the setup's own changes.
  struct stat directoryBefore {};
  ASSERT_EQ(stat(dir.Path().c_str(), &directoryBefore), 0);

  RunResult result = RunProgram(dir.Path(), GetParam().options);

  // The exit status is not compared, as the rows end in different ways, one of them by a kill.
  EXPECT_FALSE(result.timedOut) << result.Describe();
  EXPECT_EQ(dir.Take(), before);
  struct stat directoryAfter {};
  ASSERT_EQ(stat(dir.Path().c_str(), &directoryAfter), 0);
  EXPECT_EQ(directoryAfter.st_mtim.tv_sec, directoryBefore.st_mtim.tv_sec);
  // A run can start and end within one second, so the seconds alone could miss a change.
  EXPECT_EQ(directoryAfter.st_mtim.tv_nsec, directoryBefore.st_mtim.tv_nsec);
}

INSTANTIATE_TEST_SUITE_P(Dialogue, Untouched, ::testing::ValuesIn(kUntouchedCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelbra::test
