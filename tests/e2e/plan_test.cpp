// The plan is the run with its changes withheld: for each directory of the table, and in the
// surroundings that make a run fail (a read-only mount, a directory or file that the runner may
// not write or read, a disk without room), `--plan --from=R` quotes the lines and ends with the
// status of `--yes --from=R` in the same directory, lists the operations that make the
// directory the run leaves, and changes nothing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "e2e/plan_and_run.h"
#include "support/conversion_oracle.h"

namespace quelbra::test {
namespace {

namespace fs = std::filesystem;

std::string Records(int count, int length, unsigned seed) {
  return PatternBytes(static_cast<std::size_t>(count) * static_cast<std::size_t>(length), seed);
}

const std::string kNew = PatternBytes(48, 60);

RunOptions WithArguments(RunOptions options, std::vector<std::string> arguments) {
  options.arguments = std::move(arguments);
  return options;
}

Entry Unreadable(std::string name, std::string bytes) {
  return Entry{std::move(name), std::move(bytes), Entry::Kind::File, 0};
}

struct PlanCase {
  const char* name;
  DirectorySetup setup;
  std::string release;  // as --from takes it
  int status;           // what the run must end with
  // The line on standard error that says why the run stops (and the plan foresees it), after
  // "quelbra: ".
  std::string stopReason = {};
  // Lines that the plan shows, as a pipe shows them: what the row is about.
  std::vector<std::string> planShows = {};
  // Lines that it does not show.
  std::vector<std::string> planOmits = {};
  // Files whose bytes the run leaves as they were: name before, name after.
  std::vector<std::pair<std::string, std::string>> bytesKept = {};
  Setting setting = {};
  // Where the Windows build differs: its file system takes a name in any letter case for the
  // same name, so an entry in another letter case takes it.
  int windowsStatus = -1;
  // Two entries whose names differ only in letter case, which a Windows folder cannot hold.
  bool letterCaseTwins = false;
};

void PrintTo(const PlanCase& row, std::ostream* out) { *out << row.name; }

// Every data file in a different state: v4.4a, v4.5a-and-later (also whole v4.4a records, as
// without any backup of an earlier upgrade a scripted run refuses a release that a data file's
// length contradicts), empty, no .dat at all, an old backup in upper case, a file of no data
// file, a file to install.
const std::vector<Entry> kMixed = {
    File("help.new", kNew),
    File("readme.new", kNew),
    File("readme.dat", PatternBytes(70, 61)),
    File("spells.new", kNew),
    File("spells.dat", Records(3, 258, 62)),
    File("SPELLS.BKP", PatternBytes(5, 63)),
    File("monsters.new", kNew),
    File("monsters.dat", Records(3, 186, 64)),
    File("nonplyrs.new", kNew),
    File("nonplyrs.dat", Records(31, 144, 65)),
    File("treasure.new", kNew),
    File("treasure.dat"),
    File("rooms.new", kNew),
    File("rooms.dat", Records(3, 978, 66)),
    File("users.new", kNew),
    File("users.dat", Records(3, 1104, 67)),
};

std::vector<Entry> MixedWith(std::vector<Entry> changed) {
  std::vector<Entry> entries = kMixed;
  for (Entry& entry : changed) {
    const auto same =
        std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == entry.name; });
    if (same != entries.end()) {
      *same = std::move(entry);
    } else {
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

// After a complete upgrade, with the release's files shipped again: 43 spells and 138 users are
// also whole records of the old layouts.
const std::string kOldSpells = Records(43, 258, 101);
const std::string kOldUsers = Records(138, 1104, 102);
const std::vector<Entry> kUpgraded = {
    File("spells.new", kNew),
    File("spells.dat", Convert(Conversion::Spells, kOldSpells)),
    File("spells.bkp", kOldSpells),
    File("users.new", kNew),
    File("users.dat", Convert(Conversion::UsersV45ToV47, Convert(Conversion::UsersV44ToV45, kOldUsers))),
    File("users.bkp", Convert(Conversion::UsersV44ToV45, kOldUsers)),
};

const std::vector<Entry> kV45 = {
    File("spells.new", kNew), File("spells.dat", Records(3, 216, 70)),
    File("rooms.new", kNew),  File("rooms.dat", Records(3, 978, 71)),
    File("users.new", kNew),  File("users.dat", Records(3, 1106, 72)),
};

// 9,288 bytes: 43 spell records of v4.7a, or 36 of v4.4a.
const std::string kShippedSpells = Records(43, 216, 73);

// Data files upgraded from v4.4a, each beside its backup.
std::vector<Entry> Upgraded(std::vector<std::pair<std::string, Conversion>> files, unsigned seed) {
  std::vector<Entry> entries;
  for (const auto& [stem, conversion] : files) {
    const std::string old = Records(10, OldRecordLength(conversion), ++seed);
    entries.push_back(File(stem + ".bkp", old));
    entries.push_back(File(stem + ".dat", Convert(conversion, old)));
  }
  return entries;
}
std::vector<Entry> With(std::vector<Entry> entries, const std::vector<Entry>& more) {
  entries.insert(entries.end(), more.begin(), more.end());
  return entries;
}
// A run killed after it deleted users.new, before users.tmp existed: five data files upgraded,
// and users.dat at v4.4a.
const std::vector<Entry> kLeftBehind =
    With(Upgraded({{"monsters", Conversion::Creatures},
                   {"nonplyrs", Conversion::Creatures},
                   {"rooms", Conversion::Rooms},
                   {"spells", Conversion::Spells},
                   {"treasure", Conversion::Treasure}},
                  120),
         {File("help.dat", kNew), File("users.dat", Records(10, 1104, 130))});
// Killed after it deleted rooms.new: the later .new files are still there. Rooms have one layout
// in v4.4a and v4.5a.
const std::vector<Entry> kRoomsLeftBehind =
    With(Upgraded({{"monsters", Conversion::Creatures}, {"nonplyrs", Conversion::Creatures}}, 140),
         {File("rooms.dat", Records(10, 978, 150)), File("spells.new", kNew),
          File("spells.dat", Records(10, 258, 151)), File("users.new", kNew),
          File("users.dat", Records(10, 1104, 152))});

const PlanCase kDirectories[] = {
    {.name = "MixedFrom44",
     .setup = {kMixed},
     .release = "4.4a",
     .status = 0,
     .planShows = {"    delete SPELLS.BKP", "  Users.dat file upgraded from v4.5a to v4.7a.",
                   "    create users.tmp, 3,336 bytes"}},
    {.name = "MixedFrom45",
     .setup = {kMixed},
     .release = "4.5a",
     .status = 0,
     .planShows = {"  Rooms.dat file upgraded from v4.5a to v4.7a.", "  delete users.new"},
     .setting = {.force = true}},
    {.name = "MixedFrom46",
     .setup = {kMixed},
     .release = "4.6a",
     .status = 0,
     .planShows = {"  delete spells.new"},
     .setting = {.force = true}},
    {.name = "MixedAsNewInstall",
     .setup = {kMixed},
     .release = "new",
     .status = 0,
     .planShows = {"  File help.new renamed to help.dat", "    rename help.new to help.dat"},
     .setting = {.force = true}},
    // Without --force a scripted run refuses a release that its data files contradict, and
    // changes nothing.
    {.name = "WrongReleaseIsRefused",
     .setup = {kMixed},
     .release = "4.6a",
     .status = 4,
     .stopReason =
         "monsters.dat is not converted from v4.6a, and it is no v4.7a file: use --from=4.4a. Nothing was "
         "changed (--force goes on all the same)."},
    // A new install converts what v4.6a converts, but the refusal names the release chosen.
    {.name = "NewInstallIsRefusedInItsOwnWords",
     .setup = {kMixed},
     .release = "new",
     .status = 4,
     .stopReason =
         "monsters.dat is not converted by a new install (--from=new), and it is no v4.7a file: use "
         "--from=4.4a. Nothing was changed (--force goes on all the same).",
     .planShows = {"  keep monsters.dat as it is: not converted by a new install (--from=new)"}},
    {.name = "DamagedFileIsRefused",
     .setup = {{File("spells.new", kNew), File("spells.dat", PatternBytes(2579, 99))}},
     .release = "4.4a",
     .status = 4,
     .stopReason =
         "spells.dat is no whole number of records of any release. Nothing was changed: see quelbra "
         "--plan (--force goes on all the same)."},
    {.name = "DataFileAbsentBesideABackupIsRefused",
     .setup = {{File("spells.new", kNew), File("spells.bkp", Records(3, 258, 100))}},
     .release = "4.4a",
     .status = 4,
     .stopReason = "spells.dat is absent, but spells.bkp holds whole records: to put it back, mv spells.bkp "
                   "spells.dat and run Quelbra again. Nothing was changed (--force installs the new file)."},
    // A temporary file beside the backup alone goes, and the backup stays the only copy.
    {.name = "DataFileAbsentBesideABackupAndATemporaryFileIsRefused",
     .setup = {{File("spells.new", kNew), File("spells.bkp", Records(3, 258, 100)), File("spells.tmp")}},
     .release = "4.4a",
     .status = 4,
     .stopReason = "spells.dat is absent, but spells.bkp holds whole records: to put it back, mv spells.bkp "
                   "spells.dat and run Quelbra again. Nothing was changed (--force installs the new file)."},
    {.name = "EmptyBackupBesideAnAbsentDataFile",
     .setup = {{File("spells.new", kNew), File("spells.bkp")}},
     .release = "4.4a",
     .status = 0,
     .planShows = {"  File spells.new renamed to spells.dat"}},
    // Part of its backup's conversion, or that conversion added to: an upgrade ran here, so the
    // file contradicts no release.
    {.name = "UpgradedFileCutShortIsKeptAndNotRefused",
     .setup = {{File("spells.new", kNew), File("spells.bkp", Records(10, 258, 101)),
                File("spells.dat", Convert(Conversion::Spells, Records(10, 258, 101)).substr(0, 2064))}},
     .release = "4.4a",
     .status = 0,
     .planShows = {"  keep spells.dat and spells.bkp as they are: spells.dat holds part of an upgrade of "
                   "spells.bkp, or was changed since"},
     .bytesKept = {{"spells.dat", "spells.dat"}, {"spells.bkp", "spells.bkp"}}},
    {.name = "UpgradedFileAddedToIsKeptAndNotRefused",
     .setup = {{File("treasure.new", kNew), File("treasure.bkp", Records(10, 150, 102)),
                File("treasure.dat",
                     Convert(Conversion::Treasure, Records(10, 150, 102)) + PatternBytes(100, 103))}},
     .release = "4.6a",
     .status = 0,
     .planShows =
         {"  keep treasure.dat and treasure.bkp as they are: it begins with the upgrade of treasure.bkp "
          "and was added to since"},
     .bytesKept = {{"treasure.dat", "treasure.dat"}, {"treasure.bkp", "treasure.bkp"}}},
    // Kept beside its backup as it fits two layouts, and no v4.7a file: the release is refused.
    {.name = "KeptFileOfTwoLayoutsIsRefused",
     .setup = {{File("users.new", kNew), File("users.bkp", PatternBytes(1000, 104)),
                File("users.dat", Records(552, 1106, 105))}},
     .release = "4.4a",
     .status = 4},
    // A provisioning script reruns the same upgrade on every deploy: no contradiction, status 0.
    {.name = "AlreadyUpgraded",
     .setup = {kUpgraded},
     .release = "4.4a",
     .status = 0,
     .planShows = {"Every data file is already upgraded: a run with any --from leaves them as they are.",
                   "  Spells.dat file already upgraded from v4.4a to v4.7a.",
                   "    keep spells.dat as it is: already upgraded",
                   "  Users.dat file already upgraded from v4.5a to v4.7a."},
     .bytesKept = {{"spells.dat", "spells.dat"}, {"users.dat", "users.dat"}, {"users.bkp", "users.bkp"}}},
    {.name = "AlreadyUpgradedFromAnotherRelease",
     .setup = {kUpgraded},
     .release = "4.6a",
     .status = 0,
     .planShows = {"  keep spells.dat as it is: not converted from v4.6a"}},
    // Where some data files are proved upgraded and another has no .new, the plan counts the ones
    // upgraded and names the other, with the release that upgraded them; so does the run.
    {.name = "LeftBehindByAKill",
     .setup = {kLeftBehind},
     .release = "4.4a",
     .status = 0,
     .planShows = {"5 data files are upgraded already, and the other fits v4.4a: use --from=4.4a.",
                   "users.dat fits only v4.4a beside upgraded files: put users.new beside it and run quelbra "
                   "--from=4.4a.",
                   "  No new data files found."}},
    {.name = "RoomsLeftBehindWhileOtherNewFilesWait",
     .setup = {kRoomsLeftBehind},
     .release = "4.4a",
     .status = 0,
     .planShows =
         {"2 data files are upgraded already, and the other 3 fit v4.4a: use --from=4.4a.",
          "rooms.dat fits only v4.4a or v4.5a beside upgraded files: put rooms.new beside it and run "
          "quelbra --from=4.4a.",
          "  Spells.dat file upgraded from v4.4a to v4.7a."},
     .bytesKept = {{"rooms.dat", "rooms.dat"}}},
    // Rooms upgraded from v4.5a, users.dat left at v4.5a: that is the release named.
    {.name = "V45UsersLeftBehind",
     .setup = {With(Upgraded({{"rooms", Conversion::Rooms}}, 160),
                    {File("users.dat", Records(3, 1106, 170))})},
     .release = "4.5a",
     .status = 0,
     .planShows = {"1 data file is upgraded already, and the other fits v4.5a: use --from=4.5a.",
                   "users.dat fits only v4.5a beside upgraded files: put users.new beside it and run quelbra "
                   "--from=4.5a."}},
    {.name = "V45Directory",
     .setup = {kV45},
     .release = "4.5a",
     .status = 0,
     .planShows = {"Every data file fits v4.5a: use --from=4.5a."}},
    {.name = "SkippedFiles",
     .setup = {{File("spells.new", kNew), File("spells.dat", PatternBytes(2581, 73)), File("rooms.new", kNew),
                File("rooms.dat", PatternBytes(977, 74)), File("users.new", kNew),
                File("users.dat", PatternBytes(1105, 75))}},
     .release = "4.4a",
     .status = 0,
     .planShows = {"  delete spells.new", "  delete rooms.new", "  delete users.new"},
     .bytesKept = {{"spells.dat", "spells.dat"}, {"rooms.dat", "rooms.dat"}, {"users.dat", "users.dat"}},
     .setting = {.force = true}},
    {.name = "TwoStepUsers",
     .setup = {{File("users.new", kNew), File("users.dat", Records(4, 1104, 76)),
                File("users.bkp", PatternBytes(100, 77))}},
     .release = "4.4a",
     .status = 0,
     .planShows = {"  Users.dat file upgraded from v4.4a to v4.5a.", "    delete users.bkp",
                   "    create users.tmp, 4,424 bytes", "  Users.dat file upgraded from v4.5a to v4.7a.",
                   "    create users.tmp, 4,448 bytes"}},
    // v4.4a's second user step converts a v4.5a users.dat; without a backup of an earlier upgrade,
    // a scripted run takes its length for the wrong release.
    {.name = "UsersFromV45WithV44Chosen",
     .setup = {{File("users.new", kNew), File("users.dat", Records(3, 1106, 78))}},
     .release = "4.4a",
     .status = 0,
     .planShows = {"  Users.dat file upgraded from v4.5a to v4.7a."},
     .setting = {.force = true}},
    {.name = "UsersFromV45WithV44ChosenIsRefused",
     .setup = {{File("users.new", kNew), File("users.dat", Records(3, 1106, 78))}},
     .release = "4.4a",
     .status = 4,
     .stopReason =
         "users.dat is no whole number of records of v4.4a, and no data file has a backup of an "
         "earlier upgrade; every data file fits v4.5a: use --from=4.5a. Nothing was changed (--force "
         "goes on all the same).",
     .bytesKept = {{"users.dat", "users.dat"}}},
    {.name = "NothingToInstall",
     .setup = {{File("spells.dat", Records(2, 258, 79))}},
     .release = "4.4a",
     .status = 0,
     .planShows = {"  No new data files found.", "  Exiting to system."}},
    {.name = "ReadOnlyNewFile",
     .setup = {{File("help.new", kNew), ReadOnlyFile("spells.new", kNew),
                File("spells.dat", Records(2, 258, 80))}},
     .release = "4.6a",
     .status = 75,
     .stopReason = "cannot delete spells.new: the file is read-only",
     .planShows = {"  File help.new renamed to help.dat", "  Critical error  75 !"}},
    {.name = "ReadOnlyUsersFromV44",
     .setup = {{File("users.new", kNew), ReadOnlyFile("users.dat", Records(2, 1104, 81))}},
     .release = "4.4a",
     .status = 75,
     .stopReason = "cannot delete users.bkp: the file is read-only",
     .planShows = {"  Users.dat file upgraded from v4.4a to v4.5a.", "  Critical error  75 !"}},
    {.name = "ReadOnlyOldBackup",
     .setup = {{File("spells.new", kNew), File("spells.dat", Records(2, 258, 82)),
                ReadOnlyFile("spells.bkp", kNew)}},
     .release = "4.4a",
     .status = 75,
     .stopReason = "cannot delete spells.bkp: the file is read-only",
     .planShows = {"  Critical error  75 !"},
     .planOmits = {"  delete spells.new"},
     .bytesKept = {{"spells.dat", "spells.dat"}, {"spells.bkp", "spells.bkp"}}},
    {.name = "BackupNameTakenByDirectory",
     .setup = {{File("rooms.new", kNew), File("rooms.dat", Records(2, 978, 83)), Directory("rooms.bkp")}},
     .release = "4.5a",
     .status = 58,
     .stopReason = "cannot rename rooms.dat to rooms.bkp: a directory has that name",
     .planShows = {"  Critical error  58 !"},
     .planOmits = {"  delete rooms.new"},
     .bytesKept = {{"rooms.dat", "rooms.dat"}}},
    {.name = "TargetNameTakenByDirectory",
     .setup = {{File("help.new", kNew), Directory("help.dat")}},
     .release = "4.4a",
     .status = 58,
     .stopReason = "cannot rename help.new to help.dat: a directory has that name",
     .planShows = {"  Critical error  58 !"}},
    {.name = "TargetNameTakenByLink",
     .setup = {{File("help.new", kNew), File("spells.new", kNew)}, {{"help.dat", "nowhere"}}},
     .release = "4.4a",
     .status = 58,
     .stopReason = "cannot rename help.new to help.dat: a link or special file has that name",
     .planShows = {"  Critical error  58 !"}},
    {.name = "AfterAFailedRun",
     .setup = {{File("help.new", kNew), File("spells.dat", PatternBytes(2 * 216 + 100, 84)),
                File("spells.bkp", Records(3, 258, 85))}},
     .release = "4.4a",
     .status = 0,
     .planShows =
         {"spells.dat is no whole number of records of any release, but spells.bkp holds 774 bytes: 3 "
          "records of v4.4a.",
          "  To put it back: mv spells.bkp spells.dat, put the shipped spells.new beside it, and run "
          "Quelbra again."}},
    {.name = "TooManyRecords",
     .setup = {{File("spells.new", kNew), File("help.new", kNew)}, {}, {{"spells.dat", 258u * 32768}}},
     .release = "4.4a",
     .status = 6,
     .stopReason = "spells.dat holds more than 32,767 records, more than a data file may hold",
     .planShows = {"  File help.new renamed to help.dat", "  Critical error  6 !"},
     .planOmits = {"  delete spells.new"}},
    {.name = "OneDispatchPerDataFile",
     // 43 records of 216 bytes are 36 of 258: a second dispatch would convert the file again.
     .setup = {{File("spells.new", kNew), File("spells.old.new", kNew),
                File("spells.dat", Records(43, 258, 86))}},
     .release = "4.4a",
     .status = 0,
     .planShows = {"  Spells.dat file upgraded from v4.4a to v4.7a.", "  delete spells.old.new"},
     .bytesKept = {{"spells.dat", "spells.bkp"}}},
    {.name = "DirectoryInAnotherLetterCase",
     .setup = {{File("help.new", kNew), Directory("HELP.DAT")}},
     .release = "4.4a",
     .status = 0,
     .planShows = {"  File help.new renamed to help.dat"},
     .windowsStatus = 58},
    // The converted file takes the stored name of the data file, so an entry under its
    // lower-cased name is in no one's way.
    {.name = "DirectoryOnTheLowerCasedDataFileName",
     .setup = {{File("spells.new", kNew), File("SPELLS.DAT", Records(2, 258, 87)), Directory("spells.dat")}},
     .release = "4.4a",
     .status = 0,
     .planShows = {"  Spells.dat file upgraded from v4.4a to v4.7a.",
                   "    replace SPELLS.DAT with spells.tmp, keeping the previous file as spells.bkp"},
     .bytesKept = {{"SPELLS.DAT", "spells.bkp"}},
     // Where names are one in any letter case, the directory takes the data name.
     .windowsStatus = 58},
    // The frame checks every name before its first change: the old backup in another letter
    // case stops it with nothing deleted.
    {.name = "TwinBackups",
     .setup = {{File("spells.new", kNew), File("spells.dat", Records(10, 258, 88)),
                File("Spells.bkp", PatternBytes(100, 89)), File("spells.bkp", PatternBytes(200, 90))}},
     .release = "4.4a",
     .status = 58,
     .stopReason = "cannot rename spells.dat to spells.bkp: another file has that name",
     .planShows = {"  Critical error  58 !"},
     .planOmits = {"  delete spells.new"},
     .bytesKept = {{"spells.dat", "spells.dat"}, {"Spells.bkp", "Spells.bkp"}, {"spells.bkp", "spells.bkp"}},
     .letterCaseTwins = true},
    {.name = "LinkOnTheLowerCasedDataFileName",
     .setup = {{File("users.new", kNew), File("USERS.DAT", Records(2, 1104, 91))},
               {{"users.dat", "nowhere"}}},
     .release = "4.4a",
     .status = 0,
     .planShows = {"  Users.dat file upgraded from v4.5a to v4.7a."}},
    // The temporary file's name taken by anything that is no file of ours stops the conversion
    // before its first change.
    {.name = "DirectoryOnTheTemporaryName",
     .setup = {{File("spells.new", kNew), File("spells.dat", Records(2, 258, 96)),
                File("spells.bkp", PatternBytes(10, 97)), Directory("spells.tmp")}},
     .release = "4.4a",
     .status = 58,
     .planShows = {"  Critical error  58 !"},
     .planOmits = {"  delete spells.new"},
     .bytesKept = {{"spells.dat", "spells.dat"}, {"spells.bkp", "spells.bkp"}}},
    // A data file installed in this run is not converted by a later .new file of it.
    {.name = "InstalledFileCountsAsHandled",
     .setup = {{File("spells.new", kShippedSpells), File("spells.old.new", Records(43, 216, 92))}},
     .release = "4.4a",
     .status = 0,
     .planShows = {"  File spells.new renamed to spells.dat", "  delete spells.old.new"},
     .bytesKept = {{"spells.new", "spells.dat"}}},
    // An empty data file that no interrupted run of ours wrote right after renaming the backup
    // never replaces a backup that holds data; the plan says how to put the backup back, by its
    // stored names.
    {.name = "EmptyDataFileBesideABackup",
     .setup = {{File("spells.new", kNew), File("spells.dat"), File("spells.bkp", Records(10, 258, 93))},
               {},
               {},
               {"spells.dat"}},
     .release = "4.4a",
     .status = 0,
     .planShows =
         {"  delete spells.new",
          "  keep spells.dat and spells.bkp as they are: spells.dat is empty beside spells.bkp",
          "spells.dat is empty, but spells.bkp holds 2,580 bytes: 10 records of v4.4a.",
          "  To put it back: mv spells.bkp spells.dat, put the shipped spells.new beside it, and run "
          "Quelbra again."},
     .bytesKept = {{"spells.dat", "spells.dat"}, {"spells.bkp", "spells.bkp"}}},
    {.name = "EmptyDataFileBesideABackupInCapitals",
     .setup = {{File("spells.new", kNew), File("SPELLS.DAT"), File("SPELLS.BKP", Records(10, 258, 94))},
               {},
               {},
               {"SPELLS.DAT"}},
     .release = "4.4a",
     .status = 0,
     .planShows =
         {"  keep SPELLS.DAT and SPELLS.BKP as they are: SPELLS.DAT is empty beside SPELLS.BKP",
          "  To put it back: mv SPELLS.BKP SPELLS.DAT, put the shipped spells.new beside it, and run "
          "Quelbra again."},
     .bytesKept = {{"SPELLS.DAT", "SPELLS.DAT"}, {"SPELLS.BKP", "SPELLS.BKP"}}},
    // The empty data file that a run of an earlier version stopped while writing leaves right
    // after renaming the backup: the conversion is made again from the backup, which stays.
    {.name = "EmptyDataFileWrittenRightAfterItsBackup",
     .setup = {{File("spells.new", kNew), File("spells.bkp", Records(10, 258, 98)), File("spells.dat")}},
     .release = "4.4a",
     .status = 0,
     .planShows = {"  Spells.dat file upgraded from v4.4a to v4.7a.", "    create spells.tmp, 2,160 bytes",
                   "    delete spells.dat", "    rename spells.tmp to spells.dat"},
     .bytesKept = {{"spells.bkp", "spells.bkp"}},
     .setting = {.fakeTimes = "spells.bkp=1000,1000,2000;spells.dat=2001,2010,2010"}},
};

// 200 spell records of v4.4a: 51,600 bytes, 13 blocks of 4 KiB, and 43,200 bytes once upgraded.
const std::vector<Entry> kLargeSpells = {File("help.new", kNew), File("spells.new", kNew),
                                         File("spells.dat", Records(200, 258, 95))};

// Every file converted in one step takes the inode that its deleted .new gives back; the second
// user step takes one more.
const std::vector<Entry> kTwoUserSteps = {File("help.new", kNew), File("spells.new", kNew),
                                          File("spells.dat", Records(10, 258, 96)), File("users.new", kNew),
                                          File("users.dat", Records(3, 1104, 97))};

// 30 room records of v4.4a: 29,340 bytes, and 29,400 bytes once upgraded.
const std::vector<Entry> kRooms = {File("help.new", kNew), File("rooms.new", kNew),
                                   File("rooms.dat", Records(30, 978, 99))};

// A file to install, and data files whose changes an attribute can refuse: rooms.dat with an old
// backup that is deleted first, spells.dat, and users.dat in two steps.
const std::vector<Entry> kProtectable = {File("help.new", kNew),
                                         File("rooms.new", kNew),
                                         File("rooms.dat", Records(2, 978, 101)),
                                         File("rooms.bkp", Records(2, 978, 101)),
                                         File("spells.new", kNew),
                                         File("spells.dat", Records(10, 258, 102)),
                                         File("users.new", kNew),
                                         File("users.dat", Records(3, 1104, 103))};

// users.dat in two steps beside a copy of it as its old backup, on a tmpfs of 16 inodes (its root
// directory takes one) with `free` of them left: each name takes one, so the backup's link does too.
std::vector<Entry> UsersWithInodesLeft(int free) {
  std::vector<Entry> entries = {File("users.new", kNew), File("users.dat", Records(3, 1104, 104)),
                                File("users.bkp", Records(3, 1104, 104))};
  for (int filler = 0; filler < 12 - free; ++filler)
    entries.push_back(File("filler" + std::to_string(filler)));
  return entries;
}

Setting WithAttribute(std::string attribute, std::string name) {
  return {.surroundings = Surroundings::SmallDisk, .attributes = {{std::move(attribute), std::move(name)}}};
}

const PlanCase kSurroundings[] = {
    {.name = "ReadOnlyMount",
     .setup = {kMixed},
     .release = "4.4a",
     .status = 70,
     .stopReason = "cannot rename help.new to help.dat: Read-only file system",
     .planShows = {"  Critical error  70 !"},
     .setting = {.surroundings = Surroundings::ReadOnlyMount}},
    {.name = "AsTheOwnerOfTheDirectory",
     .setup = {kMixed},
     .release = "4.4a",
     .status = 0,
     .setting = {.surroundings = Surroundings::NonRoot}},
    {.name = "DirectoryThatTheRunnerMayNotWrite",
     .setup = {kMixed},
     .release = "4.4a",
     .status = 75,
     .stopReason = "cannot rename help.new to help.dat: Permission denied",
     .planShows = {"  Critical error  75 !"},
     .setting = {.surroundings = Surroundings::NonRoot, .directoryMode = 0555}},
    {.name = "DataFileThatTheRunnerMayNotRead",
     .setup = {MixedWith({Unreadable("rooms.dat", Records(3, 978, 66))})},
     .release = "4.4a",
     .status = 75,
     .stopReason = "cannot open rooms.dat: Permission denied",
     .planShows = {"  Critical error  75 !"},
     .planOmits = {"  delete rooms.new"},
     .bytesKept = {{"rooms.dat", "rooms.dat"}, {"rooms.new", "rooms.new"}},
     .setting = {.surroundings = Surroundings::NonRoot}},
    // Room for the files as found and for help.dat, but not for the upgraded spells.dat.
    {.name = "DiskWithoutRoomForAConversion",
     .setup = {kLargeSpells},
     .release = "4.4a",
     .status = 61,
     .stopReason = "cannot write spells.tmp: No space left on device; free room on the disk (quelbra --plan "
                   "says how much), then run Quelbra again",
     .planShows = {"  File help.new renamed to help.dat", "  Critical error  61 !"},
     .bytesKept = {{"spells.dat", "spells.dat"}},
     .setting = {.surroundings = Surroundings::SmallDisk, .diskSize = "64k"}},
    {.name = "DiskWithRoomForTheConversion",
     .setup = {kLargeSpells},
     .release = "4.4a",
     .status = 0,
     .setting = {.surroundings = Surroundings::SmallDisk, .diskSize = "128k"}},
    {.name = "VolumeWithoutAFreeInode",
     .setup = {kTwoUserSteps},
     .release = "4.4a",
     .status = 67,
     .stopReason = "cannot create spells.tmp: No space left on device; free an inode or some room on the "
                   "disk (delete a file there), then run Quelbra again",
     .planShows = {"  Critical error  67 !"},
     .bytesKept = {{"users.dat", "users.dat"}, {"users.new", "users.new"}, {"spells.dat", "spells.dat"}},
     .setting = {.surroundings = Surroundings::FewInodesExt4, .inodesLeft = 0}},
    // On ext4 a second name takes no inode: removing the temporary file that is one frees none.
    {.name = "VolumeWithoutAFreeInodeBesideASecondNameOfTheDataFile",
     .setup = {.entries = {File("spells.new", kNew), File("spells.dat", Records(10, 258, 98))},
               .hardLinks = {{"spells.tmp", "spells.dat"}}},
     .release = "4.4a",
     .status = 67,
     .stopReason = "cannot create spells.tmp: No space left on device; free an inode or some room on the "
                   "disk (delete a file there), then run Quelbra again",
     .planShows = {"  delete spells.tmp", "  Critical error  67 !"},
     .bytesKept = {{"spells.dat", "spells.dat"}, {"spells.new", "spells.new"}},
     .setting = {.surroundings = Surroundings::FewInodesExt4, .inodesLeft = 0}},
    // A .new keeps its inode until its data file is converted: the second user step needs a
    // second free inode.
    {.name = "VolumeWithOneFreeInode",
     .setup = {kTwoUserSteps},
     .release = "4.4a",
     .status = 67,
     .stopReason = "cannot create users.tmp: No space left on device; free an inode or some room on the disk "
                   "(delete a file there), then run Quelbra again",
     .planShows = {"  Users.dat file upgraded from v4.4a to v4.5a.", "  Critical error  67 !"},
     .bytesKept = {{"users.new", "users.new"}},
     .setting = {.surroundings = Surroundings::FewInodesExt4, .inodesLeft = 1}},
    {.name = "VolumeWithTwoFreeInodes",
     .setup = {kTwoUserSteps},
     .release = "4.4a",
     .status = 0,
     .planShows = {"  Users.dat file upgraded from v4.5a to v4.7a."},
     .setting = {.surroundings = Surroundings::FewInodesExt4, .inodesLeft = 2}},
    // A write beyond the limit fails, after the file has grown to it (SIGXFSZ is ignored).
    {.name = "FileSizeLimitBelowAConversion",
     .setup = {kRooms},
     .release = "4.4a",
     .status = 61,
     .stopReason = "cannot write rooms.tmp: File too large; raise the file-size limit (ulimit -f), then run "
                   "Quelbra again",
     .planShows = {"  create rooms.tmp, 20,000 bytes", "  Critical error  61 !"},
     .bytesKept = {{"rooms.dat", "rooms.dat"}, {"rooms.new", "rooms.new"}},
     .setting = {.fileSizeLimit = 20000}},
    // Immutable and append-only (chattr +i, +a) refuse a rename or deletion to root too: the stop
    // comes before the file's first change, and names the attribute.
    {.name = "ImmutableDataFile",
     .setup = {kProtectable},
     .release = "4.4a",
     .status = 75,
     .stopReason = "cannot rename spells.dat to spells.bkp: the file is immutable (chattr -i spells.dat)",
     .planShows = {"  Rooms.dat file upgraded from v4.5a to v4.7a.", "  Critical error  75 !"},
     .bytesKept = {{"spells.dat", "spells.dat"}, {"spells.new", "spells.new"}},
     .setting = WithAttribute("+i", "spells.dat")},
    {.name = "ImmutableNewFile",
     .setup = {kProtectable},
     .release = "4.4a",
     .status = 75,
     .stopReason = "cannot delete spells.new: the file is immutable (chattr -i spells.new)",
     .planShows = {"  Rooms.dat file upgraded from v4.5a to v4.7a.", "  Critical error  75 !"},
     .bytesKept = {{"spells.dat", "spells.dat"}, {"spells.new", "spells.new"}},
     .setting = WithAttribute("+i", "spells.new")},
    {.name = "AppendOnlyDataFile",
     .setup = {kProtectable},
     .release = "4.4a",
     .status = 75,
     .stopReason = "cannot rename users.dat to users.bkp: the file is append-only (chattr -a users.dat)",
     .planShows = {"  Spells.dat file upgraded from v4.4a to v4.7a.", "  Critical error  75 !"},
     .bytesKept = {{"users.dat", "users.dat"}, {"users.new", "users.new"}},
     .setting = WithAttribute("+a", "users.dat")},
    {.name = "AppendOnlyOldBackup",
     .setup = {kProtectable},
     .release = "4.4a",
     .status = 75,
     .stopReason = "cannot delete rooms.bkp: the file is append-only (chattr -a rooms.bkp)",
     .planShows = {"  File help.new renamed to help.dat", "  Critical error  75 !"},
     .bytesKept = {{"rooms.dat", "rooms.dat"}, {"rooms.bkp", "rooms.bkp"}, {"rooms.new", "rooms.new"}},
     .setting = WithAttribute("+a", "rooms.bkp")},
    {.name = "ImmutableDirectory",
     .setup = {kProtectable},
     .release = "4.4a",
     .status = 75,
     .stopReason =
         "cannot rename help.new to help.dat: the directory is immutable (chattr -i on the directory)",
     .planShows = {"  Critical error  75 !"},
     .bytesKept = {{"help.new", "help.new"}},
     .setting = WithAttribute("+i", ".")},
    // It takes new entries, but loses none.
    {.name = "AppendOnlyDirectory",
     .setup = {kProtectable},
     .release = "4.4a",
     .status = 75,
     .stopReason =
         "cannot rename help.new to help.dat: the directory is append-only (chattr -a on the directory)",
     .planShows = {"  Critical error  75 !"},
     .bytesKept = {{"help.new", "help.new"}},
     .setting = WithAttribute("+a", ".")},
    // The old backup's deletion gives back the inode that users.tmp takes; the backup's link then
    // needs one more, which the temporary name gives back once the replace is done.
    {.name = "TmpfsWithoutAnInodeForTheBackupsLink",
     .setup = {UsersWithInodesLeft(0)},
     .release = "4.4a",
     .status = 67,
     .stopReason = "cannot link users.dat to users.bkp: No space left on device; free an inode or some room "
                   "on the disk "
                   "(delete a file there), then run Quelbra again",
     .planShows = {"  create users.tmp, 3,318 bytes", "  Critical error  67 !"},
     .bytesKept = {{"users.dat", "users.dat"}, {"users.bkp", "users.bkp"}, {"users.new", "users.new"}},
     .setting = {.surroundings = Surroundings::SmallDisk, .diskInodes = 16}},
    {.name = "TmpfsWithAnInodeForTheBackupsLink",
     .setup = {UsersWithInodesLeft(1)},
     .release = "4.4a",
     .status = 0,
     .planShows = {"  Users.dat file upgraded from v4.5a to v4.7a."},
     .setting = {.surroundings = Surroundings::SmallDisk, .diskInodes = 16}},
    // The deletion of a temporary file that is a second name of users.dat gives back an inode.
    {.name = "TmpfsWithAnInodeOnlyOnceASecondNameIsDeleted",
     .setup = {.entries = UsersWithInodesLeft(1), .hardLinks = {{"users.tmp", "users.dat"}}},
     .release = "4.4a",
     .status = 0,
     .planShows = {"  Users.dat file upgraded from v4.5a to v4.7a."},
     .setting = {.surroundings = Surroundings::SmallDisk, .diskInodes = 16}},
    {.name = "FileSizeLimitOfAConversionsLength",
     .setup = {kRooms},
     .release = "4.4a",
     .status = 0,
     .planShows = {"    create rooms.tmp, 29,400 bytes"},
     .setting = {.fileSizeLimit = 29400}},
};

class PlanAndRun : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanAndRun, TheRunDoesWhatThePlanSays) {
  const PlanCase& row = GetParam();
  if (TestingWindowsBuild() && !row.setup.links.empty())
    GTEST_SKIP() << "wine shows no symbolic link as a link";
  if (TestingWindowsBuild() && row.letterCaseTwins)
    GTEST_SKIP() << "names that differ only in letter case are one";
  const bool windowsDiffers = TestingWindowsBuild() && row.windowsStatus >= 0;

  const PlayedPlanAndRun played = PlayPlanAndRun(row.setup, row.release, row.setting);

  if (played.skipped) GTEST_SKIP() << *played.skipped;
  ExpectPlanForeseesRun(played, row.release);
  EXPECT_EQ(played.run.exitStatus, windowsDiffers ? row.windowsStatus : row.status) << played.run.Describe();
  const std::vector<std::string> planLines = played.plan.screen.Texts();
  for (const std::string& line : windowsDiffers ? std::vector<std::string>{} : row.planShows) {
    EXPECT_NE(std::find(planLines.begin(), planLines.end(), line), planLines.end())
        << "the plan does not show: " << line << "\n"
        << played.plan.output;
  }
  for (const std::string& line : windowsDiffers ? std::vector<std::string>{} : row.planOmits) {
    EXPECT_EQ(std::find(planLines.begin(), planLines.end(), line), planLines.end())
        << "the plan shows: " << line << "\n"
        << played.plan.output;
  }
  const auto bytesOf = [](const Listing& listing, const std::string& name) {
    const auto found =
        std::find_if(listing.begin(), listing.end(), [&](const Seen& seen) { return seen.name == name; });
    return found != listing.end() && found->kind == 'f' ? std::optional(found->bytes) : std::nullopt;
  };
  // Where Windows ends otherwise, its scripted run changes nothing, which the plan's checks hold.
  for (const auto& [before, after] :
       windowsDiffers ? std::vector<std::pair<std::string, std::string>>{} : row.bytesKept) {
    const auto original = bytesOf(played.before, before);
    ASSERT_TRUE(original) << before;
    EXPECT_EQ(bytesOf(played.afterRun, after), original) << before << " is not kept as " << after;
  }
  if (!row.stopReason.empty() && !windowsDiffers) {
    EXPECT_EQ(played.run.errors, "quelbra: " + row.stopReason + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Directories, PlanAndRun, ::testing::ValuesIn(kDirectories),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Surroundings, PlanAndRun, ::testing::ValuesIn(kSurroundings),
                         [](const auto& info) { return std::string(info.param.name); });

// A run by keys plays no plan, but checks each file before its first change as the plan does: it
// stops where the plan does, having done what the plan shows up to there.
class PlanAndRunByKeys : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanAndRunByKeys, StopsWhereThePlanDoes) {
  const PlanCase& row = GetParam();
  Setting setting = row.setting;
  setting.byKeys = true;

  const PlayedPlanAndRun played = PlayPlanAndRun(row.setup, row.release, setting);

  if (played.skipped) GTEST_SKIP() << *played.skipped;
  const std::string both = "\nplan:\n" + played.plan.output + played.plan.errors + "\nrun:\n" +
                           played.run.output + played.run.errors;
  EXPECT_EQ(played.afterPlan, played.before) << "the plan changed the directory" << both;
  EXPECT_EQ(played.plan.exitStatus, row.status) << both;
  EXPECT_EQ(played.run.exitStatus, row.status) << both;
  EXPECT_EQ(played.plan.errors, played.run.errors) << both;
  const PlanShown shown = ReadPlan(played.plan.screen.Texts(), row.release);
  ASSERT_TRUE(shown.found) << both;
  EXPECT_EQ(RunLinesAfterDialogue(played.run, row.release), shown.runLines) << both;
  EXPECT_EQ(ApplyOperations(shown.operations, played.before), ShapeOf(played.afterRun)) << both;
  EXPECT_EQ(ShapeOf(played.beforeRun), ShapeOf(played.before)) << both;
}

std::vector<PlanCase> WithAttributes() {
  std::vector<PlanCase> rows;
  std::copy_if(std::begin(kSurroundings), std::end(kSurroundings), std::back_inserter(rows),
               [](const PlanCase& row) { return !row.setting.attributes.empty(); });
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Attributes, PlanAndRunByKeys, ::testing::ValuesIn(WithAttributes()),
                         [](const auto& info) { return std::string(info.param.name); });

// Another program rewrites spells.dat after the scripted run's play has passed and before the run
// makes its first change: the play kept it as part of its backup's conversion, the run finds a
// damaged file of the same length, which contradicts every release. The run has made changes by
// then, so it refuses no release: it keeps the file with its line, as --force would, and ends as a
// run does.
TEST(ScriptedRun, KeepsAFileChangedAfterItsPlayAsForceWould) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "the change is made by a POSIX shell";
  TempDir scratch;
  const std::string oldSpells = Records(10, 258, 110);
  // No whole number of records of any release.
  const std::string changed = PatternBytes(1000, 112);
  const std::vector<Entry> game = {File("help.new", kNew), File("spells.new", kNew),
                                   File("spells.dat", Convert(Conversion::Spells, oldSpells).substr(0, 1000)),
                                   File("spells.bkp", oldSpells)};
  scratch.Write("changed", changed);
  RunOptions options = WithArguments(Running(QUELBRA_FAULTY_BINARY), {"--yes", "--from=4.4a"});
  options.environment = {"QUELBRA_CALL_REPORT=" + (scratch / "report").string()};

  const auto runIn = [&](const std::string& name, std::vector<std::string> environment) {
    scratch.MakeDirectory(name);
    for (const Entry& entry : game) scratch.Write(name + "/" + entry.name, entry.bytes);
    RunOptions run = options;
    run.environment.insert(run.environment.end(), environment.begin(), environment.end());
    return RunProgram(scratch / name, run);
  };
  const RunResult undisturbed = runIn("undisturbed", {});
  ASSERT_EQ(undisturbed.exitStatus, 0) << undisturbed.Describe();
  // The play changes nothing: the first rename or deletion is the run's.
  const std::size_t firstChange = ReadReport(scratch / "report").kinds.find_first_of("nx");
  ASSERT_NE(firstChange, std::string::npos);

  const RunResult run =
      runIn("game", {"QUELBRA_COMMAND_AT=" + std::to_string(firstChange + 1),
                     "QUELBRA_COMMAND=cat '" + (scratch / "changed").string() + "' > spells.dat"});

  ExpectEndedNormally(run, 0);
  EXPECT_TRUE(
      run.output.ends_with("File help.new renamed to help.dat\n"
                           "Data files converted/created to v4.7a.\n"
                           "Exiting to system.\n"))
      << run.Describe();
  EXPECT_EQ(
      run.errors,
      "quelbra: kept spells.dat and spells.bkp as they are: spells.dat is no whole number of records of any "
      "release, but spells.bkp holds whole records. To put it back: mv spells.bkp spells.dat, put the "
      "shipped spells.new beside it, and run Quelbra again.\n");
  EXPECT_EQ(scratch.Read("game/spells.dat"), changed);
  EXPECT_EQ(scratch.Read("game/spells.bkp"), oldSpells);
  EXPECT_FALSE(scratch.IsFile("game/spells.new"));
}

// The whole report for a directory left by an interrupted upgrade, as a pipe shows it.
TEST(Plan, ReportsFilesReleasesStepsAndRecovery) {
  TempDir dir;
  dir.Create({File("help.new", kNew), File("spells.new", kNew), File("spells.dat", Records(10, 258, 90)),
              File("Rooms.dat", Records(2, 978, 91)), File("users.new", kNew),
              File("users.dat", PatternBytes(1112 * 3 + 7, 92)), File("users.bkp", Records(5, 1106, 93)),
              File("treasure.dat"), Directory("monsters.dat")});

  RunResult result = RunProgram(dir.Path(), WithArguments(ThroughPipe(""), {"-n", "--from", "4.4a"}));

  // users.dat, no v4.7a file, stays as it is though its .new is there: the scripted run refuses.
  ExpectEndedNormally(result, 4);
  EXPECT_EQ(
      result.output,
      "Quelbra for v4.7a:\n"
      "Data files:\n"
      "  spells.dat    2,580 bytes: 10 records of v4.4a\n"
      "  monsters.dat  absent: a directory has this name\n"
      "  nonplyrs.dat  absent\n"
      "  treasure.dat  empty: whole for every release\n"
      "  rooms.dat     1,956 bytes: 2 records of v4.4a or v4.5a (stored as Rooms.dat)\n"
      "  users.dat     3,343 bytes: no whole number of records of any release\n"
      "Backups:\n"
      "  spells.bkp    absent\n"
      "  monsters.bkp  absent\n"
      "  nonplyrs.bkp  absent\n"
      "  treasure.bkp  absent\n"
      "  rooms.bkp     absent\n"
      "  users.bkp     5,530 bytes: 5 records of v4.5a\n"
      "No release fits every data file.\n"
      "What quelbra --from=4.4a would do:\n"
      "  File help.new renamed to help.dat\n"
      "    rename help.new to help.dat\n"
      "  Spells.dat file upgraded from v4.4a to v4.7a.\n"
      "    create spells.tmp, 2,160 bytes\n"
      "    replace spells.dat with spells.tmp, keeping the previous file as spells.bkp\n"
      "    delete spells.new\n"
      "  delete users.new\n"
      "  keep users.dat and users.bkp as they are: users.dat is no whole number of records of any release, "
      "but users.bkp holds whole records\n"
      "users.dat is no whole number of records of any release, but users.bkp holds 5,530 bytes: 5 records of "
      "v4.5a.\n"
      "  To put it back: mv users.bkp users.dat, put the shipped users.new beside it, and run Quelbra "
      "again.\n"
      "Nothing was changed: this was only a plan.\n");
  EXPECT_EQ(
      result.errors,
      "quelbra: kept users.dat and users.bkp as they are: users.dat is no whole number of records of any "
      "release, but users.bkp holds whole records. To put it back: mv users.bkp users.dat, put the shipped "
      "users.new beside it, and run Quelbra again.\n"
      "quelbra: users.dat is no whole number of records of any release. Nothing was changed: see quelbra "
      "--plan (--force goes on all the same).\n");
}

// An empty backup holds nothing to put back, though its length is whole for every release.
TEST(Plan, AdvisesNoRecoveryFromAnEmptyBackup) {
  TempDir dir;
  dir.Create({File("spells.bkp"), File("rooms.bkp", Records(2, 978, 91))});

  RunResult result = RunProgram(dir.Path(), WithArguments(ThroughPipe(""), {"--plan"}));

  ExpectEndedNormally(result, 0);
  EXPECT_NE(result.output.find("mv rooms.bkp rooms.dat"), std::string::npos) << result.Describe();
  EXPECT_EQ(result.output.find("mv spells.bkp"), std::string::npos) << result.Describe();
}

// Beside an absent data file, an empty backup is no data of the operator's: whatever an empty
// temporary file beside it, no run refuses the .new or says to put the backup back over the file
// installed, and each run installs the .new.
TEST(EmptyBackup, IsNothingToPutBackBesideAnAbsentDataFile) {
  const std::vector<std::vector<Entry>> directories = {
      {File("spells.new", kNew), File("spells.bkp")},
      {File("spells.new", kNew), File("spells.bkp"), File("spells.tmp")},
  };
  const std::vector<RunOptions> runs = {WithArguments(ThroughPipe(""), {"--plan", "--from=4.4a"}),
                                        WithArguments(ThroughPipe(""), {"--yes", "--from=4.4a"}),
                                        ThroughPipe("Y1")};
  for (const std::vector<Entry>& entries : directories) {
    for (const RunOptions& options : runs) {
      SCOPED_TRACE((entries.size() == 3 ? "with spells.tmp, " : "") +
                   (options.arguments.empty() ? std::string("by keys") : options.arguments.front()));
      TempDir dir;
      dir.Create(entries);
      const bool plan = !options.arguments.empty() && options.arguments.front() == "--plan";
      const Snapshot before = dir.Take();

      const RunResult result = RunProgram(dir.Path(), options);

      ExpectEndedNormally(result, 0);
      EXPECT_EQ((result.output + result.errors).find("spells.bkp spells.dat"), std::string::npos)
          << result.Describe();
      if (plan) {
        EXPECT_EQ(dir.Take(), before);
      } else {
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"spells.bkp", "spells.dat"}));
        EXPECT_EQ(dir.Read("spells.bkp"), "");
        EXPECT_EQ(dir.Read("spells.dat"), kNew);
      }
    }
  }
}

// A run that installs a .new where the data file is absent, beside a backup of whole records (by
// keys, or scripted with --force), says so once the file is installed, the plan of that run too;
// and the command that the line gives puts the backup back under the data name.
TEST(WholeBackup, IsNamedOnceTheNewFileIsInstalledBesideIt) {
  const std::string backup = Records(3, 258, 94);
  const struct {
    const char* name;
    std::vector<Entry> entries;
    std::string stored;  // the backup's name
  } directories[] = {
      {"Backup", {File("spells.new", kNew), File("spells.bkp", backup)}, "spells.bkp"},
      {"BackupInUpperCase", {File("spells.new", kNew), File("SPELLS.BKP", backup)}, "SPELLS.BKP"},
      {"BackupAndAnEmptyTemporaryFile",
       {File("spells.new", kNew), File("spells.bkp", backup), File("spells.tmp")},
       "spells.bkp"},
  };
  const std::vector<RunOptions> runs = {ThroughPipe("Y1"),
                                        WithArguments(ThroughPipe(""), {"--yes", "--from=4.4a", "--force"}),
                                        WithArguments(ThroughPipe(""), {"--plan", "--from=4.4a", "--force"})};
  for (const auto& [name, entries, stored] : directories) {
    for (const RunOptions& options : runs) {
      SCOPED_TRACE(std::string(name) + ", " +
                   (options.arguments.empty() ? std::string("by keys") : options.arguments.front()));
      TempDir dir;
      dir.Create(entries);
      const bool plan = !options.arguments.empty() && options.arguments.front() == "--plan";

      const RunResult result = RunProgram(dir.Path(), options);

      ExpectEndedNormally(result, 0);
      const std::string command = "mv " + stored + " spells.dat";
      const std::vector<std::string> errors = OutputLines(result.errors);
      ASSERT_FALSE(errors.empty()) << result.Describe();
      EXPECT_EQ(errors.back(),
                "quelbra: spells.dat is installed from spells.new, and " + stored +
                    " beside it holds whole records: if it holds your data, put it back with " + command);
      if (plan) continue;
      EXPECT_EQ(dir.Read("spells.dat"), kNew);
      EXPECT_EQ(dir.Read(stored), backup);
      ASSERT_EQ(RunCommand({"sh", "-c", "cd '" + dir.Path().string() + "' && " + command}), 0);
      EXPECT_EQ(dir.Names(), std::vector<std::string>{"spells.dat"});
      EXPECT_EQ(dir.Read("spells.dat"), backup);
    }
  }
}

// Without a release the plan shows the files and what they fit, and how to see the steps.
TEST(Plan, WithoutAReleaseShowsNoSteps) {
  TempDir dir;
  dir.Create({File("help.new", kNew), File("users.dat", Records(2, 1106, 95))});

  RunResult result = RunProgram(dir.Path(), WithArguments(ThroughPipe("Y1"), {"--plan"}));

  ExpectEndedNormally(result, 0);
  const std::vector<std::string> lines = result.screen.Texts();
  ASSERT_GE(lines.size(), 3u) << result.Describe();
  EXPECT_EQ(
      std::vector<std::string>(lines.end() - 3, lines.end()),
      (std::vector<std::string>{"Every data file fits v4.5a: use --from=4.5a.",
                                "With --from=R (4.4a, 4.5a, 4.6a or new) the plan shows what a run would do.",
                                "Nothing was changed: this was only a plan."}));
  EXPECT_EQ(result.unreadInput, "Y1") << "the plan read a key";
  EXPECT_TRUE(dir.IsFile("help.new"));
}

// The release advice counts the files proved upgraded apart, and names only the data file that
// no .new file will bring to v4.7a.
TEST(Plan, NamesOnlyTheDataFileLeftBehind) {
  TempDir dir;
  dir.Create(kRoomsLeftBehind);

  RunResult result = RunProgram(dir.Path(), WithArguments(ThroughPipe(""), {"--plan"}));

  ExpectEndedNormally(result, 0);
  const std::vector<std::string> lines = result.screen.Texts();
  const auto backups = std::find(lines.begin(), lines.end(), "Backups:");
  ASSERT_GE(std::distance(backups, lines.end()), 7) << result.Describe();
  EXPECT_EQ(std::vector<std::string>(backups + 7, lines.end()),
            (std::vector<std::string>{
                "2 data files are upgraded already, and the other 3 fit v4.4a: use --from=4.4a.",
                "rooms.dat fits only v4.4a or v4.5a beside upgraded files: put rooms.new beside it and run "
                "quelbra --from=4.4a.",
                "With --from=R (4.4a, 4.5a, 4.6a or new) the plan shows what a run would do.",
                "Nothing was changed: this was only a plan."}));
  EXPECT_EQ(result.errors, "");
}

// On a terminal the report is coloured as the run is: notices in yellow, files in white, and
// the run's own lines in the colours that the run shows them in, each with its operations
// beneath it in grey; the closing line in grey, which stays in force.
TEST(Plan, IsColouredOnATerminal) {
  if (TestingWindowsBuild()) GTEST_SKIP() << kNoTerminalUnderWine;
  TempDir dir;
  dir.Create({File("help.new", kNew), File("spells.new", kNew), File("spells.dat", Records(1, 258, 94)),
              ReadOnlyFile("zz.new", kNew), File("zz.dat")});

  RunResult plan = RunProgram(dir.Path(), WithArguments(OnTerminal(""), {"--dry-run", "--from=4.4a"}));
  // The run by keys does the work that the plan foresees up to its stop; a scripted one would
  // refuse before its first change.
  RunResult run = RunProgram(dir.Path(), OnTerminal("Y1"));

  ExpectEndedNormally(plan, 75);
  ExpectTidyTerminalEnd(plan);
  ExpectEndedNormally(run, 75);
  const Lines& lines = plan.screen.lines;
  ASSERT_GE(lines.size(), 5u) << plan.Describe();
  EXPECT_EQ(lines[0], NewColour(15, "Quelbra for v4.7a:"));
  EXPECT_EQ(lines[1], NewColour(14, "Data files:"));
  EXPECT_EQ(lines[2], NewColour(15, "  spells.dat    258 bytes: 1 record of v4.4a"));
  const auto transcript =
      std::find(lines.begin(), lines.end(), NewColour(14, "What quelbra --from=4.4a would do:"));
  ASSERT_NE(transcript, lines.end()) << plan.Describe();
  const Lines dialogue = AcceptedDialogue("1");
  ASSERT_GT(run.screen.lines.size(), dialogue.size()) << run.Describe();
  Lines expected;
  for (auto line = run.screen.lines.begin() + static_cast<long>(dialogue.size());
       line != run.screen.lines.end(); ++line) {
    ASSERT_FALSE(line->runs.empty()) << run.Describe();
    // The reason of the stop comes from standard error, in the plan as in the run.
    if (line->Text().starts_with("quelbra: ")) {
      expected.push_back(*line);
      continue;
    }
    expected.push_back(NewColour(line->runs.front().colour, "  " + line->Text()));
    if (line->Text() == "File help.new renamed to help.dat") {
      expected.push_back(NewColour(7, "    rename help.new to help.dat"));
    }
    if (line->Text() == "Spells.dat file upgraded from v4.4a to v4.7a.") {
      for (const char* operation :
           {"    create spells.tmp, 216 bytes",
            "    replace spells.dat with spells.tmp, keeping the previous file as spells.bkp",
            "    delete spells.new"}) {
        expected.push_back(NewColour(7, operation));
      }
    }
  }
  ASSERT_GE(expected.size(), 2u);
  EXPECT_EQ(expected.end()[-2], NewColour(15, "  Critical error  75 !"));
  EXPECT_EQ(expected.back(), StopReason("cannot delete zz.new: the file is read-only"));
  expected.push_back(NewColour(7, "Nothing was changed: this was only a plan."));
  EXPECT_EQ(Lines(transcript + 1, lines.end()), expected) << plan.Describe();
}

// Every call on the game's files that a plan makes, as the test build counts them: listing the
// directory once, looking at its entries and its file system, whether another program holds a
// data file that would be converted (a read-only open and a lease let go at once, as the run
// looks), and testing the lock before the listing and again at the end (each time on Linux a
// descriptor of the directory, a shared lock and its close; on Windows the directory's final path
// and an open of the run's mutex), nothing else (an open of any other kind counts as a change).
// The read-only zz.new stops the plan after every other step.
TEST(Plan, MakesNoCallThatCouldChangeAFile) {
  TempDir dir;
  dir.Create(kMixed);
  dir.Create({ReadOnlyFile("zz.new", kNew), File("zz.dat"), Directory("d.new")});
  RunOptions options = WithArguments(
      Running(EnvironmentOr("QUELBRA_TEST_FAULTY_BINARY", QUELBRA_FAULTY_BINARY)), {"--plan", "--from=4.4a"});
  options.environment = FailingCall(0, 0, dir / ".report");

  RunResult result = RunProgram(dir.Path(), options);

  ExpectEndedNormally(result, 75);
  EXPECT_NE(result.output.find("  Users.dat file upgraded from v4.5a to v4.7a.\n"), std::string::npos)
      << result.Describe();
  std::string kinds = ReadReport(dir / ".report").kinds;
  ASSERT_FALSE(kinds.empty());
  std::vector<std::size_t> lockTests;
  for (int test = 0; test < 2; ++test) {
    const std::size_t lockTest = kinds.find('k');
    ASSERT_NE(lockTest, std::string::npos) << "the plan tested the lock " << test << " times: " << kinds;
    lockTests.push_back(lockTest);
    std::size_t lockEnd = kinds.find_first_not_of('k', lockTest);
    if (!TestingWindowsBuild() && lockEnd != std::string::npos && kinds[lockEnd] == 'c') ++lockEnd;
    kinds.erase(lockTest, lockEnd == std::string::npos ? std::string::npos : lockEnd - lockTest);
  }
  EXPECT_EQ(lockTests[0], 0u) << "the lock was not tested before the directory was listed: " << kinds;
  EXPECT_GT(lockTests[1], kinds.rfind('d')) << "the lock was not tested again at the end: " << kinds;
  EXPECT_EQ(kinds.find('k'), std::string::npos) << "the lock was tested more than twice: " << kinds;
  EXPECT_EQ(kinds.find_first_not_of("dtcp"), std::string::npos) << kinds;
  EXPECT_LE(std::count(kinds.begin(), kinds.end(), 'c'), 1) << "the directory is listed once: " << kinds;
}

bool StraceWorks() { return RunCommand({"strace", "-qq", "-o", "/dev/null", "true"}) == 0; }

// As the system sees it: no open for writing or creating, no rename, link, unlink, change of
// mode or owner, no flush, no lock but the shared locks that test the run's (before the listing
// and at the end), and nothing written but to standard output.
TEST(Plan, OpensNothingForWritingAndRenamesAndDeletesNothing) {
  if (!StraceWorks()) GTEST_SKIP() << "strace is not available here";
  if (TestingWindowsBuild()) GTEST_SKIP() << "strace sees wine's calls, not the program's";
  TempDir scratch;
  scratch.MakeDirectory("game");
  for (const Entry& entry : kMixed) scratch.Write("game/" + entry.name, entry.bytes);
  RunOptions options = WithArguments(ThroughPipe(""), {"--plan", "--from=4.4a"});
  options.wrapper = {"strace", "-f", "-qq", "-o", (scratch / "trace").string()};
  options.environment = WithoutLeakChecker();

  RunResult result = RunProgram(scratch / "game", options);

  ASSERT_EQ(result.exitStatus, 0) << result.Describe();
  std::ifstream trace(scratch / "trace");
  std::string line;
  int calls = 0;
  bool sawListing = false;
  int lockTests = 0;
  bool testedBeforeListing = false;
  while (std::getline(trace, line)) {
    ++calls;
    // "PID  name(arguments) = result"
    const std::string call = line.substr(std::min(line.size(), line.find_first_not_of(' ', line.find(' '))));
    if (call.starts_with("getdents")) sawListing = true;
    if (call.starts_with("flock(") && call.find(", LOCK_SH|LOCK_NB)") != std::string::npos) {
      ++lockTests;
      testedBeforeListing = testedBeforeListing || !sawListing;
      continue;
    }
    if (call.starts_with("open") || call.starts_with("creat")) {
      EXPECT_EQ(call.find("O_WRONLY"), std::string::npos) << line;
      EXPECT_EQ(call.find("O_RDWR"), std::string::npos) << line;
      EXPECT_EQ(call.find("O_CREAT"), std::string::npos) << line;
    }
    for (const char* changing :
         {"rename", "link", "unlink", "mkdir", "rmdir", "truncate", "ftruncate", "chmod", "fchmod", "chown",
          "fchown", "lchown", "utime", "utimens", "flock", "fsync", "fdatasync", "sync_file_range"}) {
      EXPECT_FALSE(call.starts_with(std::string(changing) + "(") ||
                   call.starts_with(std::string(changing) + "at(") ||
                   call.starts_with(std::string(changing) + "at2("))
          << line;
    }
    if (call.starts_with("write(") || call.starts_with("pwrite")) {
      EXPECT_TRUE(call.starts_with("write(1,")) << line;
    }
  }
  EXPECT_GT(calls, 0);
  EXPECT_TRUE(sawListing) << "the trace shows no listing of the directory";
  EXPECT_EQ(lockTests, 2);
  EXPECT_TRUE(testedBeforeListing) << "the lock was not tested before the directory was listed";
}

}  // namespace
}  // namespace quelbra::test
