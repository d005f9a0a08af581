// Pins what every step of every data file makes of seeded random records, so that a change to a
// layout or to a step that moves, drops or invents a byte shows up as a changed hash.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include "convert/data_files.h"

namespace quelbra {
namespace {

std::uint64_t Fnv1a64(const std::vector<unsigned char>& bytes) {
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (const unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001B3u;
  }
  return hash;
}

struct PinnedStep {
  std::string_view file;
  std::size_t step;
  std::uint64_t hash;
};

constexpr PinnedStep kPinnedSteps[] = {
    {"spells.dat", 0, 0xAB6096E9B08583A9u},   {"monsters.dat", 0, 0xDDF9D745E6550E30u},
    {"nonplyrs.dat", 0, 0xDDF9D745E6550E30u}, {"treasure.dat", 0, 0xE8DC6A2D169970B2u},
    {"rooms.dat", 0, 0xC917513F71697609u},    {"users.dat", 0, 0xBB7134988FD8D516u},
    {"users.dat", 1, 0x5662E4C735ECE9EFu},
};

TEST(SeededOutput, EveryStepMakesThePinnedBytes) {
  constexpr std::size_t kRecords = 64;
  std::size_t steps = 0;
  for (const DataFile* file : DataFiles()) steps += file->steps.size();
  EXPECT_EQ(std::size(kPinnedSteps), steps) << "a step without its pinned hash";

  for (const PinnedStep& pinned : kPinnedSteps) {
    const DataFile* file = DataFileNamed(pinned.file);
    ASSERT_NE(file, nullptr) << pinned.file;
    ASSERT_LT(pinned.step, file->steps.size()) << pinned.file;
    const ConversionStep& step = file->steps[pinned.step];
    std::mt19937 engine(47);
    std::vector<unsigned char> oldRecords(kRecords * static_cast<std::size_t>(step.oldRecordLength));
    for (auto& byte : oldRecords) byte = static_cast<unsigned char>(engine());
    // Not zero, so that a byte the step never writes changes the hash too.
    std::vector<unsigned char> newRecords(kRecords * static_cast<std::size_t>(step.newRecordLength), 0xA5);
    step.convertRecords(oldRecords.data(), newRecords.data(), kRecords);
    EXPECT_EQ(Fnv1a64(newRecords), pinned.hash)
        << pinned.file << " step " << pinned.step << " makes 0x" << std::hex << Fnv1a64(newRecords);
  }
}

}  // namespace
}  // namespace quelbra
