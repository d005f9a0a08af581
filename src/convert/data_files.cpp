/*
 * Ties the record conversions to the files they apply to. Each conversion function becomes a step
 * with an old and a new version label, the steps are grouped into one array per record layout, and
 * each DataFile names a file and refers to its array. The static_asserts check the record lengths
 * of the steps at compile time. DataFiles hands out the whole table and DataFileNamed searches it,
 * both in the order of kDataFiles.
 */
#include "convert/data_files.h"

#include <array>

#include "convert/creatures.h"
#include "convert/rooms.h"
#include "convert/spells.h"
#include "convert/treasure.h"
#include "convert/users.h"

namespace quelbra {

namespace {

// The record lengths are not passed here; they are checked against the expected numbers below.
constexpr ConversionStep kSpellSteps[] = {StepOf<ConvertSpellRecord>("v4.4a", "v4.7a")};
// Monsters and non-player characters share the creature layout.
constexpr ConversionStep kCreatureSteps[] = {StepOf<ConvertCreatureRecord>("v4.4a", "v4.7a")};
constexpr ConversionStep kTreasureSteps[] = {StepOf<ConvertTreasureRecord>("v4.4a", "v4.7a")};
// The room layout is the same in v4.4a and v4.5a, hence the step's v4.5a.
constexpr ConversionStep kRoomSteps[] = {StepOf<ConvertRoomRecord>("v4.5a", "v4.7a")};
// Order matters: the first step's new record is the second step's old one, so both the versions
// and the lengths (1104 to 1106, 1106 to 1112) must link up.
constexpr ConversionStep kUserSteps[] = {StepOf<ConvertUserRecordV44ToV45>("v4.4a", "v4.5a"),
                                         StepOf<ConvertUserRecordV45ToV47>("v4.5a", "v4.7a")};

static_assert(kSpellSteps[0].oldRecordLength == 258 && kSpellSteps[0].newRecordLength == 216);
static_assert(kCreatureSteps[0].oldRecordLength == 186 && kCreatureSteps[0].newRecordLength == 144);
static_assert(kTreasureSteps[0].oldRecordLength == 150 && kTreasureSteps[0].newRecordLength == 140);
static_assert(kRoomSteps[0].oldRecordLength == 978 && kRoomSteps[0].newRecordLength == 980);
static_assert(kUserSteps[0].oldRecordLength == 1104 && kUserSteps[0].newRecordLength == 1106);
// Three entries grow by 2 bytes each: 1106 + 6 = 1112.
static_assert(kUserSteps[1].oldRecordLength == 1106 && kUserSteps[1].newRecordLength == 1112);

}  // namespace

// A const object at namespace scope is local to its source file unless declared extern first; the
// declarations in the header make these visible elsewhere.
const DataFile kSpellFile{"spells.dat", "spells.bkp", "spells.tmp", "spells.new", kSpellSteps};
const DataFile kMonsterFile{"monsters.dat", "monsters.bkp", "monsters.tmp", "monsters.new", kCreatureSteps};
const DataFile kNonPlayerFile{"nonplyrs.dat", "nonplyrs.bkp", "nonplyrs.tmp", "nonplyrs.new", kCreatureSteps};
const DataFile kTreasureFile{"treasure.dat", "treasure.bkp", "treasure.tmp", "treasure.new", kTreasureSteps};
const DataFile kRoomFile{"rooms.dat", "rooms.bkp", "rooms.tmp", "rooms.new", kRoomSteps};
const DataFile kUserFile{"users.dat", "users.bkp", "users.tmp", "users.new", kUserSteps};

namespace {
// Holds addresses, not copies, so a pointer from this table equals the address of the named
// object.
constexpr std::array<const DataFile*, 6> kDataFiles = {&kSpellFile,    &kMonsterFile, &kNonPlayerFile,
                                                       &kTreasureFile, &kRoomFile,    &kUserFile};
}

// The span views a static array, so it stays valid after the call.
std::span<const DataFile* const> DataFiles() { return kDataFiles; }

const DataFile* DataFileNamed(std::string_view name) {
  for (const DataFile* file : kDataFiles) {
    // The comparison is exact: "rooms.dat" finds kRoomFile, while "ROOMS.DAT" or "rooms" falls
    // through to null.
    if (file->name == name) return file;
  }
  return nullptr;
}

}  // namespace quelbra
