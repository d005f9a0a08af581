/*
 * Works out the expected bytes of upgraded data files from tables of byte ranges. A conversion
 * selects a table, Convert cuts the old file into fixed-length records, and ConvertRecord fills
 * each new record piece by piece. UpgradeFromV44a picks the conversions for a file stem and feeds
 * the result of one into the next, keeping each intermediate file. The tables are built on first
 * use and only read afterwards, so calls may come in any order.
 */
#include "support/conversion_oracle.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace quelbra::test {

namespace {

enum class Source {
  Copy,       // old bytes from `from`
  AllOnes,    // FF bytes (a 16-bit -1)
  IntToReal,  // the 16-bit little-endian integer at old `from` as a little-endian 4-byte real
};

// New bytes [to, to + length) of a record.
struct Piece {
  // Both offsets count from the start of a record, `to` in the new one and `from` in the old one;
  // AllOnes ignores `from`.
  int to;
  int length;
  Source source;
  int from = 0;
};

struct Layouts {
  int oldLength;
  int newLength;
  std::vector<Piece> pieces;  // together they cover every new byte exactly once
};

Layouts UserEntriesV45ToV47() {
  // The closing piece starts after the three entries: 72 + 3 * 248 = 816 in the new record, 72 + 3
  // * 246 = 810 in the old. Its 296 bytes reach exactly 1112 and 1106.
  Layouts layouts{1106, 1112, {{0, 72, Source::Copy, 0}, {816, 296, Source::Copy, 810}}};
  // Three 246-byte entries each gain a trailing 16-bit -1.
  for (int k = 0; k < 3; ++k) {
    // For k = 1, old bytes 318..563 land on new bytes 320..565, and the FF bytes fill 566 and 567.
    layouts.pieces.push_back({72 + 248 * k, 246, Source::Copy, 72 + 246 * k});
    layouts.pieces.push_back({72 + 248 * k + 246, 2, Source::AllOnes});
  }
  return layouts;
}

const Layouts& LayoutsOf(Conversion conversion) {
  static const Layouts spells{258, 216, {{0, 216, Source::Copy, 0}}};
  // Old bytes 86..95 are dropped, so the tail moves down by 10.
  static const Layouts treasure{150, 140, {{0, 86, Source::Copy, 0}, {86, 54, Source::Copy, 96}}};
  static const Layouts creatures{186, 144, {{0, 144, Source::Copy, 0}}};
  static const Layouts rooms{978, 980, {{0, 978, Source::Copy, 0}, {978, 2, Source::AllOnes}}};
  // The 2-byte integer at 992 grows to 4 bytes, which shifts the remaining 110 bytes from 994 to
  // 996.
  static const Layouts usersV44{
      1104,
      1106,
      {{0, 992, Source::Copy, 0}, {992, 4, Source::IntToReal, 992}, {996, 110, Source::Copy, 994}}};
  static const Layouts usersV45 = UserEntriesV45ToV47();
  switch (conversion) {
    case Conversion::Spells:
      return spells;
    case Conversion::Treasure:
      return treasure;
    case Conversion::Creatures:
      return creatures;
    case Conversion::Rooms:
      return rooms;
    case Conversion::UsersV44ToV45:
      return usersV44;
    case Conversion::UsersV45ToV47:
      return usersV45;
  }
  // Reached only by a value that is none of the enumerators, such as one made by a cast.
  throw std::logic_error("unknown conversion");
}

void ConvertRecord(const Layouts& layouts, const char* oldRecord, char* newRecord) {
  for (const Piece& piece : layouts.pieces) {
    char* to = newRecord + piece.to;
    switch (piece.source) {
      case Source::Copy:
        std::memcpy(to, oldRecord + piece.from, static_cast<std::size_t>(piece.length));
        break;
      case Source::AllOnes:
        std::memset(to, 0xFF, static_cast<std::size_t>(piece.length));
        break;
      case Source::IntToReal: {
        // Going through unsigned char keeps a byte of 80 or more from being sign-extended where
        // char is signed, which would spoil the combined value.
        const auto low = static_cast<unsigned char>(oldRecord[piece.from]);
        const auto high = static_cast<unsigned char>(oldRecord[piece.from + 1]);
        // Bytes FE FF combine to 0xFFFE, which is -2 as a signed 16-bit value. As a real that is
        // 0xC0000000, stored as 00 00 00 C0. A float holds each 16-bit integer exactly, so nothing
        // is rounded.
        const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
        const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
        // Shifting the bits out, lowest byte first, gives the same file bytes whatever the byte
        // order of the host.
        for (int i = 0; i < 4; ++i) to[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
        break;
      }
    }
  }
}

}  // namespace

int OldRecordLength(Conversion conversion) { return LayoutsOf(conversion).oldLength; }
int NewRecordLength(Conversion conversion) { return LayoutsOf(conversion).newLength; }

std::string Convert(Conversion conversion, std::string_view oldFile) {
  const Layouts& layouts = LayoutsOf(conversion);
  const auto oldLength = static_cast<std::size_t>(layouts.oldLength);
  const auto newLength = static_cast<std::size_t>(layouts.newLength);
  // An empty file passes this check and converts to an empty file.
  if (oldFile.size() % oldLength != 0) throw std::invalid_argument("not a whole number of old records");
  const std::size_t count = oldFile.size() / oldLength;
  std::string newFile(count * newLength, '\0');
  for (std::size_t r = 0; r < count; ++r) {
    ConvertRecord(layouts, oldFile.data() + r * oldLength, newFile.data() + r * newLength);
  }
  return newFile;
}

const std::vector<std::string>& DataFileStems() {
  static const std::vector<std::string> stems = {"monsters", "nonplyrs", "rooms",
                                                 "spells",   "treasure", "users"};
  return stems;
}

DataFileUpgrade UpgradeFromV44a(std::string_view stem, std::string found) {
  struct Step {
    Conversion conversion;
    const char* message;
  };
  std::vector<Step> steps;
  if (stem == "spells") {
    steps = {{Conversion::Spells, "Spells.dat file upgraded from v4.4a to v4.7a."}};
  } else if (stem == "monsters") {
    steps = {{Conversion::Creatures, "Monsters.dat file upgraded from v4.4a to v4.7a."}};
  } else if (stem == "nonplyrs") {
    steps = {{Conversion::Creatures, "Nonplyrs.dat file upgraded from v4.4a to v4.7a."}};
  } else if (stem == "treasure") {
    steps = {{Conversion::Treasure, "Treasure.dat file upgraded from v4.4a to v4.7a."}};
  } else if (stem == "rooms") {
    // The room layout did not change between v4.4a and v4.5a.
    steps = {{Conversion::Rooms, "Rooms.dat file upgraded from v4.5a to v4.7a."}};
  } else if (stem == "users") {
    // The order matters: the first step's 1106-byte records are the input the second step expects.
    steps = {{Conversion::UsersV44ToV45, "Users.dat file upgraded from v4.4a to v4.5a."},
             {Conversion::UsersV45ToV47, "Users.dat file upgraded from v4.5a to v4.7a."}};
  } else {
    throw std::invalid_argument("not a data file: " + std::string(stem));
  }
  DataFileUpgrade upgrade{std::string(stem), {std::move(found)}, {}};
  for (const Step& step : steps) {
    // Convert returns a separate string before push_back may move the stages, so its view of the
    // last stage stays valid while it reads.
    upgrade.stages.push_back(Convert(step.conversion, upgrade.stages.back()));
    upgrade.messages.emplace_back(step.message);
  }
  return upgrade;
}

}  // namespace quelbra::test
