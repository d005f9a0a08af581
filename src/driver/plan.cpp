#include "driver/plan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "convert/creatures.h"
#include "convert/rooms.h"
#include "convert/spells.h"
#include "convert/treasure.h"
#include "convert/users.h"
#include "driver/dispatch.h"
#include "driver/installation.h"
#include "platform/console.h"
#include "platform/directory.h"

namespace quelbra {

namespace {

constexpr int kWhite = 15;
constexpr int kYellow = 14;
constexpr int kMagenta = 13;
constexpr int kGrey = 7;

// A record count above this ends the run with overflow.
constexpr std::uint64_t kMostRecords = 32767;

// The record length of each data file in each release.
constexpr std::array<std::string_view, 4> kReleaseNames = {"v4.4a", "v4.5a", "v4.6a", "v4.7a"};
// The releases that --from can name: all but the current one.
constexpr std::size_t kOlderReleases = 3;
constexpr std::array<std::string_view, kOlderReleases> kFromOptions = {"4.4a", "4.5a", "4.6a"};

struct DataFile {
  std::string_view stem;
  std::array<int, 4> recordLengths;
};
constexpr std::array<DataFile, 6> kDataFiles = {{
    {"spells", {258, 216, 216, 216}},
    {"monsters", {186, 144, 144, 144}},
    {"nonplyrs", {186, 144, 144, 144}},
    {"treasure", {150, 140, 140, 140}},
    {"rooms", {978, 978, 980, 980}},
    {"users", {1104, 1106, 1112, 1112}},
}};
static_assert(kDataFiles[0].recordLengths[0] == sizeof(SpellRecordV44));
static_assert(kDataFiles[0].recordLengths[3] == sizeof(SpellRecordV47));
static_assert(kDataFiles[1].recordLengths[0] == sizeof(CreatureRecordV44));
static_assert(kDataFiles[1].recordLengths[3] == sizeof(CreatureRecordV47));
static_assert(kDataFiles[3].recordLengths[0] == sizeof(TreasureRecordV44));
static_assert(kDataFiles[3].recordLengths[3] == sizeof(TreasureRecordV47));
static_assert(kDataFiles[4].recordLengths[1] == sizeof(RoomRecordV45));
static_assert(kDataFiles[4].recordLengths[3] == sizeof(RoomRecordV47));
static_assert(kDataFiles[5].recordLengths[0] == sizeof(UserRecordV44));
static_assert(kDataFiles[5].recordLengths[1] == sizeof(UserRecordV45));
static_assert(kDataFiles[5].recordLengths[3] == sizeof(UserRecordV47));

// What each converter of the dispatch table makes of its data file.
struct ConverterEffect {
  void (*convert)();
  std::string_view backupName;
  std::uint64_t newRecordLength;
  std::string_view fromRelease;
  std::string_view toRelease;
};
constexpr std::array<ConverterEffect, 7> kEffects = {{
    {&ConvertSpellFile, "spells.bkp", sizeof(SpellRecordV47), "v4.4a", "v4.7a"},
    {&ConvertMonsterFile, "monsters.bkp", sizeof(CreatureRecordV47), "v4.4a", "v4.7a"},
    {&ConvertNonPlayerFile, "nonplyrs.bkp", sizeof(CreatureRecordV47), "v4.4a", "v4.7a"},
    {&ConvertTreasureFile, "treasure.bkp", sizeof(TreasureRecordV47), "v4.4a", "v4.7a"},
    // The room layout is the same in v4.4a and v4.5a.
    {&ConvertRoomFile, "rooms.bkp", sizeof(RoomRecordV47), "v4.5a", "v4.7a"},
    {&ConvertUserFileV44ToV45, "users.bkp", sizeof(UserRecordV45), "v4.4a", "v4.5a"},
    {&ConvertUserFileV45ToV47, "users.bkp", sizeof(UserRecordV47), "v4.5a", "v4.7a"},
}};

const ConverterEffect& EffectOf(const ConversionCheck& check) {
  return *std::find_if(kEffects.begin(), kEffects.end(),
                       [&](const ConverterEffect& effect) { return effect.convert == check.convert; });
}

std::string WithCommas(std::uint64_t number) {
  const std::string digits = std::to_string(number);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string Bytes(std::uint64_t length) { return WithCommas(length) + (length == 1 ? " byte" : " bytes"); }

std::string Records(std::uint64_t count) { return WithCommas(count) + (count == 1 ? " record" : " records"); }

// "a", "a or b", "a, b or c"
std::string Alternatives(const std::vector<std::string_view>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " or " : ", ";
    text += items[i];
  }
  return text;
}

bool FitsRelease(const DataFile& file, std::uint64_t length, std::size_t release) {
  return length % static_cast<std::uint64_t>(file.recordLengths[release]) == 0;
}

// What a data file's or backup's length is in the releases' layouts.
std::string DescribeLength(const DataFile& file, std::uint64_t length) {
  if (length == 0) return "empty: whole for every release";
  std::string groups;
  for (std::size_t release = 0; release < kReleaseNames.size(); ++release) {
    const int recordLength = file.recordLengths[release];
    if (release > 0 && recordLength == file.recordLengths[release - 1]) continue;
    if (!FitsRelease(file, length, release)) continue;
    std::vector<std::string_view> releases;
    for (std::size_t same = release; same < kReleaseNames.size() && file.recordLengths[same] == recordLength;
         ++same) {
      releases.push_back(kReleaseNames[same]);
    }
    groups += (groups.empty() ? "" : "; ") + Records(length / static_cast<std::uint64_t>(recordLength)) +
              " of " + Alternatives(releases);
  }
  return Bytes(length) + ": " + (groups.empty() ? "no whole number of records of any release" : groups);
}

// The directory as the run would see it, changed step by step as the run would change it.
struct PlannedEntry {
  std::string name;
  std::string lowerName;
  EntryKind kind = EntryKind::Other;
  bool hidden = false;
  bool readOnly = false;
  std::uint64_t length = 0;
  // A backup that a conversion of this run made: the release of the file it holds.
  std::string_view keptFrom;
};

class PlannedDirectory {
 public:
  explicit PlannedDirectory(const std::vector<DirectoryEntry>& listing) {
    for (const DirectoryEntry& entry : listing) {
      Add({entry.name, LowerCase(entry.name), entry.kind, entry.hidden, entry.readOnly, entry.length, {}});
    }
  }

  // The first regular, visible file whose lower-cased name matches the pattern, as the search
  // finds it.
  const PlannedEntry* FirstMatch(std::string_view pattern) const {
    for (const PlannedEntry& entry : entries_) {
      if (IsFound(entry) && MatchesPattern(pattern, entry.lowerName)) return &entry;
    }
    return nullptr;
  }

  // The stored file that an operation on the lower-case name acts on.
  const PlannedEntry* File(std::string_view lowerName) const {
    for (const PlannedEntry& entry : entries_) {
      if (IsFound(entry) && entry.lowerName == lowerName) return &entry;
    }
    return nullptr;
  }

  // Whatever takes this name: an entry under exactly it, or in any letter case where the file
  // system takes that for the same name.
  const PlannedEntry* Taking(std::string_view name) const {
    const bool anyCase = FileSystemIgnoresLetterCase();
    const std::string lowerName = LowerCase(name);
    for (const PlannedEntry& entry : entries_) {
      if (entry.name == name || (anyCase && entry.lowerName == lowerName)) return &entry;
    }
    return nullptr;
  }

  PlannedEntry Take(const PlannedEntry* entry) {
    PlannedEntry taken = *entry;
    entries_.erase(entries_.begin() + (entry - entries_.data()));
    return taken;
  }

  void Add(PlannedEntry entry) {
    const auto at =
        std::upper_bound(entries_.begin(), entries_.end(), entry, [](const auto& a, const auto& b) {
          return a.lowerName != b.lowerName ? a.lowerName < b.lowerName : a.name < b.name;
        });
    entries_.insert(at, std::move(entry));
  }

  void Rename(const PlannedEntry* entry, std::string_view newName) {
    PlannedEntry renamed = Take(entry);
    renamed.name = newName;
    renamed.lowerName = LowerCase(newName);
    Add(std::move(renamed));
  }

 private:
  static bool IsFound(const PlannedEntry& entry) { return entry.kind == EntryKind::File && !entry.hidden; }

  std::vector<PlannedEntry> entries_;
};

void Show(int colour, std::string_view text) {
  SetTextColor(colour, 0);
  PutLine(text);
}

std::string StoredAs(const PlannedEntry& entry) {
  return entry.name == entry.lowerName ? "" : " (stored as " + entry.name + ")";
}

// What takes a name that the run needs for a file.
std::string WhatTakes(const PlannedEntry& entry) {
  switch (entry.kind) {
    case EntryKind::Directory:
      return "a directory";
    case EntryKind::Other:
      return "a link or special file";
    case EntryKind::File:
      break;
  }
  return "another file";
}

void ShowFile(const PlannedDirectory& directory, const DataFile& file, std::string_view extension) {
  const std::string name = std::string(file.stem) + std::string(extension);
  std::string text = "  " + name + std::string(name.size() < 14 ? 14 - name.size() : 1, ' ');
  if (const PlannedEntry* entry = directory.File(name)) {
    text += DescribeLength(file, entry->length) + StoredAs(*entry);
  } else if (const PlannedEntry* other = directory.Taking(name)) {
    text += "absent: " + WhatTakes(*other) + " has this name";
  } else {
    text += "absent";
  }
  Show(kWhite, text);
}

void ShowReleasesThatFit(const PlannedDirectory& directory) {
  std::array<bool, kOlderReleases> fits{true, true, true};
  bool anyPresent = false;
  for (const DataFile& file : kDataFiles) {
    const PlannedEntry* entry = directory.File(std::string(file.stem) + ".dat");
    if (entry == nullptr) continue;
    anyPresent = true;
    for (std::size_t release = 0; release < kOlderReleases; ++release) {
      fits[release] = fits[release] && FitsRelease(file, entry->length, release);
    }
  }
  if (!anyPresent) {
    Show(kYellow, "No data file is present: a new install (--from=new) installs the new files.");
    return;
  }
  std::vector<std::string_view> releases;
  std::string_view option;
  for (std::size_t release = 0; release < kOlderReleases; ++release) {
    if (!fits[release]) continue;
    releases.push_back(kReleaseNames[release]);
    option = kFromOptions[release];
  }
  if (releases.empty()) {
    Show(kYellow, "No release fits every data file.");
  } else if (releases.size() == 1) {
    Show(kYellow,
         "Every data file fits " + std::string(releases[0]) + ": use --from=" + std::string(option) + ".");
  } else {
    Show(kYellow, "Every data file fits " + Alternatives(releases) + ".");
  }
}

// The run's installation loop and dispatch, played on the planned directory. Stops at the first
// failure that the run would meet.
class RunSimulation {
 public:
  RunSimulation(PlannedDirectory& directory, FromVersion fromVersion)
      : directory_(directory), fromVersion_(fromVersion) {}

  void Play() {
    bool anyNewFile = false;
    while (const PlannedEntry* found = directory_.FirstMatch("*.new")) {
      anyNewFile = true;
      const std::string newName = LowerCase(found->name);
      const std::string targetName = TargetNameOf(newName);
      if (directory_.File(targetName) != nullptr) {
        if (found->readOnly) return Stop(75, newName + " is read-only, so its deletion is refused");
        directory_.Take(found);
        if (!handled_.insert(targetName).second) {
          Step("delete " + newName + "; " + targetName + " was handled already");
        } else if (!AnyCheckApplies(targetName)) {
          Step("delete " + newName + "; " + targetName + " stays as it is");
        } else {
          Step("delete " + newName);
          if (!Dispatch(targetName)) return;
        }
      } else {
        if (const PlannedEntry* taken = directory_.Taking(targetName)) {
          return Stop(58, newName + " cannot be installed as " + targetName + ": " + WhatTakes(*taken) +
                              " has that name");
        }
        directory_.Rename(found, targetName);
        Step("install " + newName + " as " + targetName);
      }
    }
    if (!anyNewFile) Step("nothing: no new data files found");
  }

 private:
  bool AnyCheckApplies(std::string_view targetName) const {
    const auto checks = ConversionChecks();
    return std::any_of(checks.begin(), checks.end(), [&](const ConversionCheck& check) {
      return CheckApplies(check, targetName, fromVersion_);
    });
  }

  // Gives false where the run would stop.
  bool Dispatch(const std::string& targetName) {
    std::size_t applying = 0;
    for (const ConversionCheck& check : ConversionChecks())
      applying += CheckApplies(check, targetName, fromVersion_);
    for (const ConversionCheck& check : ConversionChecks()) {
      if (!CheckApplies(check, targetName, fromVersion_)) continue;
      const ConverterEffect& effect = EffectOf(check);
      const PlannedEntry* file = directory_.File(targetName);
      const auto recordLength = static_cast<std::uint64_t>(check.recordLength);
      if (file->length % recordLength != 0) {
        Step("leave " + targetName + " as it is" +
             (applying > 1
                  ? " for " + std::string(effect.fromRelease) + " to " + std::string(effect.toRelease)
                  : std::string()) +
             ": " + Bytes(file->length) + " is no whole number of " + WithCommas(recordLength) +
             "-byte records");
        continue;
      }
      const std::uint64_t records = file->length / recordLength;
      if (records > kMostRecords) {
        Stop(6, targetName + " holds " + WithCommas(records) + " records of " + Bytes(recordLength) +
                    ", more than 32,767");
        return false;
      }
      if (!Convert(targetName, effect, records)) return false;
    }
    return true;
  }

  // The conversion frame: the old backup goes, the data file becomes the backup, a new data
  // file is written.
  bool Convert(const std::string& targetName, const ConverterEffect& effect, std::uint64_t records) {
    const std::string backupName(effect.backupName);
    std::string replaced;
    std::string_view replacedFrom;
    if (const PlannedEntry* oldBackup = directory_.File(backupName)) {
      if (oldBackup->readOnly) {
        if (!oldBackup->keptFrom.empty()) {
          Stop(75, backupName + " is now the read-only " + targetName + " from " +
                       std::string(oldBackup->keptFrom) + ", which is not deleted; make " + targetName +
                       " writable before the upgrade");
        } else {
          Stop(75, "the old backup " + backupName + " is read-only, so its deletion is refused");
        }
        return false;
      }
      replaced = oldBackup->name;
      replacedFrom = oldBackup->keptFrom;
      directory_.Take(oldBackup);
    }
    if (const PlannedEntry* taken = directory_.File(backupName) != nullptr ? directory_.File(backupName)
                                                                           : directory_.Taking(backupName)) {
      Stop(58, targetName + " cannot become " + backupName + ": " + WhatTakes(*taken) + " has that name");
      return false;
    }
    const PlannedEntry* file = directory_.File(targetName);
    const std::uint64_t oldLength = file->length;
    directory_.Rename(file, backupName);
    if (const PlannedEntry* taken = directory_.Taking(targetName)) {
      // The frame has deleted the old backup and renamed the data file by then.
      if (!replaced.empty()) Step("delete " + backupName + "; it is the old backup");
      Step("rename " + targetName + " to " + backupName + "; the file stays whole there");
      Stop(58, "the new " + targetName + " cannot be made: " + WhatTakes(*taken) + " has that name");
      return false;
    }
    directory_.Add(
        {targetName, targetName, EntryKind::File, false, false, records * effect.newRecordLength, {}});
    // The backup keeps the file it was made from, with its attributes.
    PlannedEntry backup = directory_.Take(directory_.Taking(backupName));
    backup.keptFrom = effect.fromRelease;
    directory_.Add(std::move(backup));

    Step("convert " + targetName + " from " + std::string(effect.fromRelease) + " to " +
         std::string(effect.toRelease) + ": " + Records(records) + ", " + WithCommas(oldLength) + " to " +
         Bytes(records * effect.newRecordLength) + "; the old file becomes " + backupName +
         (replaced.empty()         ? ""
          : replaced == backupName ? ", replacing the old one"
                                   : ", replacing " + replaced));
    if (!replacedFrom.empty()) {
      Step(backupName + " ends as the " + std::string(effect.fromRelease) + " file (the " +
           std::string(replacedFrom) + " file is not kept)");
    }
    return true;
  }

  static void Step(const std::string& text) { Show(kMagenta, "  " + text); }

  static void Stop(int errorNumber, const std::string& why) {
    Show(kWhite, "  stop with error " + std::to_string(errorNumber) + ": " + why);
  }

  PlannedDirectory& directory_;
  FromVersion fromVersion_;
  // Data files whose dispatch has run: a later .new file of the same name is only deleted.
  std::set<std::string> handled_;
};

// Where a data file is absent or no whole number of records of any release and its backup holds
// whole records, how to put the backup back.
void ShowRecoveryHints(const PlannedDirectory& directory) {
  for (const DataFile& file : kDataFiles) {
    const std::string stem(file.stem);
    const PlannedEntry* data = directory.File(stem + ".dat");
    const PlannedEntry* backup = directory.File(stem + ".bkp");
    if (backup == nullptr || backup->length == 0) continue;
    const auto fitsAny = [&](std::uint64_t length) {
      for (std::size_t release = 0; release < kReleaseNames.size(); ++release) {
        if (FitsRelease(file, length, release)) return true;
      }
      return false;
    };
    if ((data != nullptr && fitsAny(data->length)) || !fitsAny(backup->length)) continue;
    Show(kYellow, stem + ".dat is " +
                      (data == nullptr ? "absent" : "no whole number of records of any release") + ", but " +
                      backup->name + " holds " + DescribeLength(file, backup->length) + ".");
    Show(kYellow, "  To put it back: mv " + backup->name + " " + stem + ".dat" +
                      (data == nullptr ? "" : " (replacing " + data->name + ")") + ", put the shipped " +
                      stem + ".new beside it, and run Quelbra again.");
  }
}

}  // namespace

void ShowPlan(const Release* from) {
  const PlannedDirectory found(ListDirectory());
  Show(kYellow, "Data files:");
  for (const DataFile& file : kDataFiles) ShowFile(found, file, ".dat");
  Show(kYellow, "Backups:");
  for (const DataFile& file : kDataFiles) ShowFile(found, file, ".bkp");
  ShowReleasesThatFit(found);
  if (from == nullptr) {
    Show(kYellow, "With --from=R (4.4a, 4.5a, 4.6a or new) the plan shows what a run would do.");
  } else {
    Show(kYellow, "What quelbra --from=" + std::string(from->name) + " would do:");
    PlannedDirectory run = found;
    RunSimulation(run, from->fromVersion).Play();
  }
  ShowRecoveryHints(found);
  Show(kGrey, "Nothing was changed: this was only a plan.");
}

}  // namespace quelbra
