#include "driver/dispatch.h"

#include <array>
#include <cstdint>
#include <initializer_list>

#include "convert/creatures.h"
#include "convert/rooms.h"
#include "convert/spells.h"
#include "convert/treasure.h"
#include "convert/users.h"
#include "platform/console.h"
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
    {kFromV44a, "spells.dat", 258, &ConvertSpellFile, "Spells.dat file upgraded from v4.4a to v4.7a."},
    {kFromV44a, "monsters.dat", 186, &ConvertMonsterFile, "Monsters.dat file upgraded from v4.4a to v4.7a."},
    {kFromV44a, "nonplyrs.dat", 186, &ConvertNonPlayerFile,
     "Nonplyrs.dat file upgraded from v4.4a to v4.7a."},
    {kFromV44a, "treasure.dat", 150, &ConvertTreasureFile, "Treasure.dat file upgraded from v4.4a to v4.7a."},
    // The room layout is the same in v4.4a and v4.5a, hence the message's v4.5a.
    {kFromV44aOrV45a, "rooms.dat", 978, &ConvertRoomFile, "Rooms.dat file upgraded from v4.5a to v4.7a."},
    {kFromV44a, "users.dat", 1104, &ConvertUserFileV44ToV45, "Users.dat file upgraded from v4.4a to v4.5a."},
    {kFromV44aOrV45a, "users.dat", 1106, &ConvertUserFileV45ToV47,
     "Users.dat file upgraded from v4.5a to v4.7a."},
}};

// The size test's lengths are its own constants; they must stay those of the old layouts.
static_assert(kChecks[0].recordLength == sizeof(SpellRecordV44));
static_assert(kChecks[1].recordLength == sizeof(CreatureRecordV44));
static_assert(kChecks[2].recordLength == sizeof(CreatureRecordV44));
static_assert(kChecks[3].recordLength == sizeof(TreasureRecordV44));
static_assert(kChecks[4].recordLength == sizeof(RoomRecordV45));
static_assert(kChecks[5].recordLength == sizeof(UserRecordV44));
static_assert(kChecks[6].recordLength == sizeof(UserRecordV45));
}  // namespace

bool HasWholeRecords(std::string_view name, int recordLength) {
  RecordFile& file = OpenRecordFile(name, 1);
  const std::uint64_t length = RecordFileLength(file);
  CloseRecordFile(file);
  if (length % static_cast<std::uint64_t>(recordLength) != 0) return false;
  // A file that is to be converted but holds more records than a conversion can count stops
  // the run here, before its backup is replaced and the data file renamed.
  RecordCount(length, recordLength);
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
    SetTextColor(13, 0);
    PutLine(check.message);
  }
}

}  // namespace quelbra
