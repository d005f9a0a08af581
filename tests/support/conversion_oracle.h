// What the upgrade of a data file must produce, worked out from the byte ranges that each
// conversion moves (new bytes a..b = old bytes c..d, constant bytes, the one integer that becomes
// a real), independently of the program's record layouts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quelbra::test {

enum class Conversion {
  Spells,         // 258 -> 216
  Treasure,       // 150 -> 140
  Creatures,      // 186 -> 144 (monsters and non-player characters)
  Rooms,          // 978 -> 980
  UsersV44ToV45,  // 1104 -> 1106
  UsersV45ToV47,  // 1106 -> 1112
};

int OldRecordLength(Conversion conversion);
int NewRecordLength(Conversion conversion);

// The new file made from a file of whole old records, record k from record k.
std::string Convert(Conversion conversion, std::string_view oldFile);

// A data file through a v4.4a upgrade: its bytes as found (stage 0), then its bytes after each
// conversion in turn, and the line printed after each conversion.
struct DataFileUpgrade {
  std::string stem;  // "spells" for spells.dat, spells.bkp and spells.new
  std::vector<std::string> stages;
  std::vector<std::string> messages;  // messages[i] follows the conversion to stages[i + 1]

  int LastStage() const { return static_cast<int>(stages.size()) - 1; }
};

// The six data files in their v4.4a layouts, upgraded with release 1 chosen.
DataFileUpgrade UpgradeFromV44a(std::string_view stem, std::string found);

// The stems of the six data files.
const std::vector<std::string>& DataFileStems();

}  // namespace quelbra::test
