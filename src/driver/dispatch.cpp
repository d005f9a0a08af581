#include "driver/dispatch.h"

#include <array>
#include <cstdint>
#include <initializer_list>

#include "convert/creatures.h"
#include "convert/rooms.h"
#include "convert/spells.h"
#include "convert/treasure.h"
#include "convert/users.h"
#include "driver/run_lines.h"
#include "platform/file.h"
#include "records/record_count.h"
#include "records/record_file.h"

namespace quelbra {

namespace {

constexpr std::uint8_t FromVersions(std::initializer_list<FromVersion> versions) {
  std::uint8_t bits = 0;
  for (const auto version : versions)
    bits = static_cast<std::uint8_t>(bits | (1u << static_cast<int>(version)));
  return bits;
}

constexpr auto kFromV44a = FromVersions({FromVersion::V44a});
constexpr auto kFromV44aOrV45a = FromVersions({FromVersion::V44a, FromVersion::V45a});

constexpr std::array<ConversionCheck, 7> kChecks = {{
    {kFromV44a, "spells.dat", sizeof(SpellRecordV44), sizeof(SpellRecordV47), &ConvertSpellFile,
     "Spells.dat file upgraded from v4.4a to v4.7a."},
    {kFromV44a, "monsters.dat", sizeof(CreatureRecordV44), sizeof(CreatureRecordV47), &ConvertMonsterFile,
     "Monsters.dat file upgraded from v4.4a to v4.7a."},
    {kFromV44a, "nonplyrs.dat", sizeof(CreatureRecordV44), sizeof(CreatureRecordV47), &ConvertNonPlayerFile,
     "Nonplyrs.dat file upgraded from v4.4a to v4.7a."},
    {kFromV44a, "treasure.dat", sizeof(TreasureRecordV44), sizeof(TreasureRecordV47), &ConvertTreasureFile,
     "Treasure.dat file upgraded from v4.4a to v4.7a."},
    // The room layout is the same in v4.4a and v4.5a, hence the message's v4.5a.
    {kFromV44aOrV45a, "rooms.dat", sizeof(RoomRecordV45), sizeof(RoomRecordV47), &ConvertRoomFile,
     "Rooms.dat file upgraded from v4.5a to v4.7a."},
    {kFromV44a, "users.dat", sizeof(UserRecordV44), sizeof(UserRecordV45), &ConvertUserFileV44ToV45,
     "Users.dat file upgraded from v4.4a to v4.5a."},
    {kFromV44aOrV45a, "users.dat", sizeof(UserRecordV45), sizeof(UserRecordV47), &ConvertUserFileV45ToV47,
     "Users.dat file upgraded from v4.5a to v4.7a."},
}};

// The size test's lengths are those of the old layouts.
static_assert(kChecks[0].recordLength == 258 && kChecks[1].recordLength == 186 && kChecks[2].recordLength == 186 &&
              kChecks[3].recordLength == 150 && kChecks[4].recordLength == 978 && kChecks[5].recordLength == 1104 &&
              kChecks[6].recordLength == 1106);

}  // namespace

bool HasWholeRecords(std::string_view name, int recordLength) {
  RecordFile& file = OpenRecordFile(name, 1);
  const std::uint64_t length = RecordFileLength(file);
  CloseRecordFile(file);
  if (length % static_cast<std::uint64_t>(recordLength) != 0) return false;
  // A file that is to be converted but holds more records than a conversion can count stops
  // the run here, before its backup is replaced and the data file renamed.
  RecordCount(length, recordLength, name);
  return true;
}

std::span<const ConversionCheck> ConversionChecks() { return kChecks; }

bool CheckApplies(const ConversionCheck& check, std::string_view targetName, FromVersion fromVersion) {
  return (check.fromVersions & (1u << static_cast<int>(fromVersion))) != 0 && targetName == check.targetName;
}

void DispatchConversion(std::string_view targetName, FromVersion fromVersion) {
  for (const auto& check : kChecks) {
    if (!CheckApplies(check, targetName, fromVersion)) continue;
    if (!HasWholeRecords(targetName, check.recordLength)) continue;
    check.convert();
    ShowRunLine(13, check.message);
    if (const auto change = TakeOwnerChange()) {
      ShowRunLine(14, change->file + " is now owned by " + change->owner + ", who ran the upgrade.");
    }
  }
}

}  // namespace quelbra
