// Game directories that no one wrote by hand, generated from a seed: second dots
// (spells.old.new), letter-case twins (SPELLS.NEW beside spells.new, Spells.bkp beside
// spells.bkp), links and directories under data-file names, read-only, unreadable and empty files,
// lengths that fit v4.4a, v4.5a, v4.7a or no release, each with the release to choose and where to
// play it.
#pragma once

#include <array>
#include <random>
#include <set>
#include <string>

#include "e2e/plan_and_run.h"

namespace quelbra::test {

// Record lengths of v4.4a, v4.5a and v4.7a; help.dat is no data file.
struct Stem {
  const char* name;
  std::array<int, 3> recordLengths;
};
inline constexpr Stem kStems[] = {{"spells", {258, 216, 216}},   {"monsters", {186, 144, 144}},
                                  {"nonplyrs", {186, 144, 144}}, {"treasure", {150, 140, 140}},
                                  {"rooms", {978, 978, 980}},    {"users", {1104, 1106, 1112}},
                                  {"help", {100, 100, 100}}};
inline constexpr std::array<const char*, 4> kReleases = {"4.4a", "4.5a", "4.6a", "new"};

// The disk's unit of space (tmpfs: a page).
inline constexpr std::size_t kBlock = 4096;

struct Generated {
  DirectorySetup setup;
  std::string release;
  Setting setting;
};

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  Generated Generate() {
    Generated generated;
    // Most directories are played as root in a directory of the test's own; some as their
    // owner, the user nobody, now and then in a directory that nobody may not write; some on a
    // disk with a few blocks to spare, where the files are larger, so that a conversion may
    // need more blocks than the deletion of its .new file frees.
    Setting& setting = generated.setting;
    switch (Between(0, 7)) {
      case 0:
        setting.surroundings = Surroundings::NonRoot;
        if (Chance(0.2)) setting.directoryMode = 0555;
        break;
      case 1:
        setting.surroundings = Surroundings::SmallDisk;
        maxRecords_ = 24;
        break;
      default:
        break;
    }
    generated.setup = Directory();
    if (setting.surroundings == Surroundings::SmallDisk) {
      std::size_t blocks = static_cast<std::size_t>(Between(1, 2));
      for (const Entry& entry : generated.setup.entries) blocks += (entry.bytes.size() + kBlock - 1) / kBlock;
      setting.diskSize = std::to_string(blocks * kBlock / 1024) + "k";
    }
    // v4.4a and v4.5a, which convert, more often than the others, and always on a small disk.
    const bool small = setting.surroundings == Surroundings::SmallDisk;
    generated.release = kReleases[std::discrete_distribution<std::size_t>(
        {4.0, 3.0, small ? 0.0 : 2.0, small ? 0.0 : 2.0})(random_)];
    return generated;
  }

 private:
  bool Chance(double p) { return std::bernoulli_distribution(p)(random_); }
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  static char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

  // The name in lower case, capitalized or in capitals.
  std::string Spelled(std::string name) {
    switch (Between(0, 5)) {
      case 0:
        name[0] = Upper(name[0]);
        break;
      case 1:
        for (char& c : name) c = Upper(c);
        break;
      default:
        break;
    }
    return name;
  }

  // Empty, a whole number of records of one release, or of none.
  std::size_t Length(const Stem& stem) {
    const auto records = static_cast<std::size_t>(Between(1, maxRecords_));
    const int kind = Between(0, 19);
    if (kind < 2) return 0;
    if (kind < 16)
      return records * static_cast<std::size_t>(stem.recordLengths[kind < 9 ? 0 : kind < 13 ? 1 : 2]);
    return records * static_cast<std::size_t>(stem.recordLengths[0]) +
           static_cast<std::size_t>(Between(1, 7));
  }

  // A shipped file: a few bytes, or now and then a whole number of old records, which a second
  // dispatch would take for the user's data.
  std::size_t Shipped(const Stem& stem) {
    return Chance(0.3) ? static_cast<std::size_t>(Between(1, 2) * stem.recordLengths[2])
                       : static_cast<std::size_t>(Between(1, 60));
  }

  // A regular file (now and then read-only, or unreadable too), a directory or a link under the
  // name; no two entries under one exact name.
  void Add(DirectorySetup& setup, const std::string& name, std::size_t length) {
    if (!names_.insert(name).second) return;
    if (Chance(odd_)) {
      if (Chance(0.5)) {
        setup.entries.push_back(quelbra::test::Directory(name));
      } else {
        setup.links.emplace_back(name, Chance(0.5) ? "nowhere" : ".");
      }
      return;
    }
    Entry file = File(name, PatternBytes(length, static_cast<unsigned>(Between(0, 1 << 20))));
    // Root reads a file of mode 000 all the same; the user nobody does not.
    if (Chance(odd_)) file.mode = Chance(0.25) ? 0 : 0444;
    setup.entries.push_back(std::move(file));
  }

  // Most directories are as an operator would leave them; some hold a read-only file, a link or
  // a directory here and there, and a few many of them.
  DirectorySetup Directory() {
    constexpr double kOddness[] = {0, 0, 0.03, 0.08, 0.2};
    odd_ = kOddness[Between(0, 4)];
    DirectorySetup setup;
    for (const Stem& stem : kStems) {
      const std::string name = stem.name;
      if (Chance(0.75)) Add(setup, Spelled(name + ".dat"), Length(stem));
      if (Chance(0.75)) {
        Add(setup, Spelled(name + ".new"), Shipped(stem));
        if (Chance(0.12)) Add(setup, Spelled(name + ".new"), Shipped(stem));
        if (Chance(0.12)) Add(setup, Spelled(name + (Chance(0.5) ? ".old.new" : ".1.new")), Shipped(stem));
      }
      if (Chance(0.4)) {
        Add(setup, Spelled(name + ".bkp"), Length(stem));
        if (Chance(0.15)) Add(setup, Spelled(name + ".bkp"), Length(stem));
      }
    }
    if (Chance(0.1)) Add(setup, ".spells.new", 10);
    return setup;
  }

  std::mt19937 random_;
  std::set<std::string> names_;
  double odd_ = 0;
  int maxRecords_ = 3;
};

}  // namespace quelbra::test
