// A plan and the run it foresees, side by side: `quelbra --plan --from=R` and then, in the same
// directory, `quelbra --yes --from=R`. The plan must quote the run's own lines, end with the
// run's status, list operations that turn the directory as it was into the directory as the run
// left it, and change nothing itself.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "e2e/upgrade_runs.h"

namespace quelbra::test {

// The entries to make in a directory: files and directories, symbolic links, and sparse files
// of a given length.
struct DirectorySetup {
  std::vector<Entry> entries;
  std::vector<std::pair<std::string, std::string>> links = {};  // name, target
  std::vector<std::pair<std::string, std::uintmax_t>> sparse = {};
  // Files last written long before anything else here: no run of ours wrote them just now.
  std::vector<std::string> writtenLongAgo = {};
  std::vector<std::pair<std::string, std::string>> hardLinks = {};  // name, the file it names too
};

inline void Build(const std::filesystem::path& directory, const DirectorySetup& setup) {
  for (const Entry& entry : setup.entries) {
    const auto path = directory / entry.name;
    if (entry.kind == Entry::Kind::Directory) {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << entry.name;
    } else {
      Put(directory, entry.name, entry.bytes);
    }
    ASSERT_EQ(chmod(path.c_str(), entry.mode), 0) << entry.name;
  }
  for (const auto& [name, target] : setup.links) {
    ASSERT_EQ(symlink(target.c_str(), (directory / name).c_str()), 0) << name;
  }
  for (const auto& [name, file] : setup.hardLinks) {
    ASSERT_EQ(link((directory / file).c_str(), (directory / name).c_str()), 0) << name;
  }
  for (const auto& [name, length] : setup.sparse) {
    Put(directory, name, "");
    std::filesystem::resize_file(directory / name, length);
  }
  for (const std::string& name : setup.writtenLongAgo) {
    const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (directory / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
  }
}

// One entry as the comparisons see it. The directory itself is the entry ".".
struct Seen {
  std::string name;
  char kind = '?';            // 'f' file, 'd' directory, 'l' link, 'p' anything else
  std::uintmax_t length = 0;  // files only
  mode_t mode = 0;
  long long modified = 0;  // nanoseconds
  std::string bytes;       // files only

  bool operator==(const Seen&) const = default;
};

inline void PrintTo(const Seen& seen, std::ostream* out) {
  *out << seen.name << " " << seen.kind << " " << seen.length << " bytes, mode " << std::oct << seen.mode
       << std::dec << ", modified " << seen.modified;
}

// Every entry of the directory, and the directory itself first, by name.
using Listing = std::vector<Seen>;

inline Listing Look(const std::filesystem::path& directory) {
  Listing listing;
  const auto add = [&](const std::string& name, const std::filesystem::path& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
      ADD_FAILURE() << "cannot look at " << path;
      return;
    }
    Seen seen;
    seen.name = name;
    seen.kind = S_ISREG(status.st_mode)   ? 'f'
                : S_ISDIR(status.st_mode) ? 'd'
                : S_ISLNK(status.st_mode) ? 'l'
                                          : 'p';
    seen.mode = status.st_mode & 07777;
    seen.modified = status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec;
    if (seen.kind == 'f') {
      seen.length = static_cast<std::uintmax_t>(status.st_size);
      std::ifstream file(path, std::ios::binary);
      seen.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    listing.push_back(std::move(seen));
  };
  add(".", directory);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) add(name, directory / name);
  return listing;
}

// Names, kinds and lengths of the entries, without the directory itself: what the plan's
// operations tell of a directory.
using Shape = std::tuple<std::string, char, std::uintmax_t>;

inline std::vector<Shape> ShapeOf(const Listing& listing) {
  std::vector<Shape> shape;
  for (const Seen& seen : listing) {
    if (seen.name != ".") shape.emplace_back(seen.name, seen.kind, seen.length);
  }
  std::sort(shape.begin(), shape.end());
  return shape;
}

inline std::string Describe(const Listing& listing) {
  std::string text;
  for (const Seen& seen : listing) {
    if (seen.name == ".") continue;
    text += "  " + seen.name + " " + seen.kind + (seen.kind == 'f' ? " " + std::to_string(seen.length) : "");
    if (seen.kind == 'f' && (seen.mode & 0200) == 0) text += " read-only";
    text += "\n";
  }
  return text;
}

// What the plan shows after "What quelbra --from=R would do:".
struct PlanShown {
  bool found = false;
  std::vector<std::string> runLines;    // the run's lines that it quotes
  std::vector<std::string> operations;  // its operations, in order
  std::vector<std::string> after;       // the lines after its transcript
};

inline bool IsOperation(const std::string& text) {
  return text.starts_with("delete ") || text.starts_with("rename ") || text.starts_with("create ") ||
         text.starts_with("keep ") || text.starts_with("replace ");
}

inline PlanShown ReadPlan(const std::vector<std::string>& lines, const std::string& release) {
  PlanShown shown;
  auto line = std::find(lines.begin(), lines.end(), "What quelbra --from=" + release + " would do:");
  if (line == lines.end()) return shown;
  shown.found = true;
  bool afterRunLine = false;
  for (++line; line != lines.end() && line->starts_with("  "); ++line) {
    if (line->starts_with("    ")) {
      // Beneath a line of the run: the operations that lead to it.
      const std::string operation = line->substr(4);
      EXPECT_TRUE(afterRunLine && IsOperation(operation)) << "not an operation beneath a line: " << *line;
      shown.operations.push_back(operation);
      continue;
    }
    const std::string text = line->substr(2);
    afterRunLine = !IsOperation(text);
    (afterRunLine ? shown.runLines : shown.operations).push_back(text);
  }
  shown.after.assign(line, lines.end());
  return shown;
}

// The directory as the plan's operations leave it, each operation acting on exactly the stored
// name that it names.
inline std::vector<Shape> ApplyOperations(const std::vector<std::string>& operations, const Listing& before) {
  std::vector<Shape> entries = ShapeOf(before);
  const auto named = [&](const std::string& name) {
    return std::find_if(entries.begin(), entries.end(),
                        [&](const Shape& entry) { return std::get<0>(entry) == name; });
  };
  const auto file = [&](const std::string& name, const std::string& operation) {
    const auto found = named(name);
    EXPECT_TRUE(found != entries.end() && std::get<1>(*found) == 'f')
        << "no file " << name << ": " << operation;
    return found;
  };
  for (const std::string& operation : operations) {
    if (operation.starts_with("delete ")) {
      if (const auto found = file(operation.substr(7), operation); found != entries.end())
        entries.erase(found);
    } else if (operation.starts_with("rename ")) {
      const auto to = operation.find(" to ");
      const std::string newName = operation.substr(to + 4);
      EXPECT_EQ(named(newName), entries.end()) << "the new name is taken: " << operation;
      if (const auto found = file(operation.substr(7, to - 7), operation); found != entries.end()) {
        std::get<0>(*found) = newName;
      }
    } else if (operation.starts_with("create ")) {
      // "create NAME, N bytes"
      const auto comma = operation.rfind(", ");
      EXPECT_TRUE(comma != std::string::npos && operation.ends_with(" byte") != operation.ends_with(" bytes"))
          << "a creation without its length: " << operation;
      if (comma == std::string::npos) continue;
      const std::string name = operation.substr(7, comma - 7);
      std::string digits = operation.substr(comma + 2, operation.rfind(' ') - comma - 2);
      std::erase(digits, ',');
      EXPECT_EQ(named(name), entries.end()) << "the name is taken: " << operation;
      entries.emplace_back(name, 'f', std::stoull(digits));
    } else if (operation.starts_with("replace ")) {
      // "replace D with T, keeping the previous file as B": D's file takes the name B, T's the name D
      const auto with = operation.find(" with ");
      const auto keeping = operation.find(", keeping the previous file as ");
      const std::string data = operation.substr(8, with - 8);
      const std::string temporary = operation.substr(with + 6, keeping - with - 6);
      const std::string backup = operation.substr(keeping + 31);
      const auto previous = file(data, operation);
      const auto replacement = file(temporary, operation);
      if (previous == entries.end() || replacement == entries.end()) continue;
      std::get<0>(*previous) = backup;
      std::get<0>(*replacement) = data;
      const auto linked = std::count_if(entries.begin(), entries.end(),
                                        [&](const Shape& entry) { return std::get<0>(entry) == backup; });
      EXPECT_EQ(linked, 1) << "the backup name is taken: " << operation;
    } else if (operation.starts_with("keep ")) {
      // "keep A and B as they are: why", "keep A as it is: why"
      const auto and_ = operation.find(" and ");
      const auto as = operation.find(" as ");
      if (and_ != std::string::npos && and_ < as) {
        file(operation.substr(5, and_ - 5), operation);
        file(operation.substr(and_ + 5, operation.find(" as they are") - and_ - 5), operation);
      } else {
        file(operation.substr(5, as - 5), operation);
      }
    } else {
      ADD_FAILURE() << "an operation that the test does not know: " << operation;
    }
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

inline std::string MenuKey(const std::string& release) {
  return release == "4.4a" ? "1" : release == "4.5a" ? "2" : release == "4.6a" ? "3" : "4";
}

// The run's own lines: what it printed after the dialogue (after the banner where it asked
// nothing).
inline std::vector<std::string> RunLinesAfterDialogue(const RunResult& run, const std::string& release) {
  const std::vector<std::string> lines = run.screen.Texts();
  for (const Lines& before : {AcceptedDialogue(MenuKey(release)), Banner()}) {
    const std::vector<std::string> texts = Texts(before);
    if (lines.size() >= texts.size() && std::equal(texts.begin(), texts.end(), lines.begin())) {
      return {lines.begin() + static_cast<long>(texts.size()), lines.end()};
    }
  }
  ADD_FAILURE() << "the run shows no dialogue: " << run.Describe();
  return lines;
}

// The run's status as its lines tell it: the number of its critical error, or 0.
inline int StatusOfLines(const std::vector<std::string>& lines) {
  const std::string prefix = "Critical error ";
  if (lines.empty() || !lines.back().starts_with(prefix)) return 0;
  return std::stoi(lines.back().substr(prefix.size()));
}

// Where and as whom the program runs.
enum class Surroundings {
  Plain,           // a directory of the test's own, as root
  NonRoot,         // the same, owned by and run as the user nobody (65534)
  ReadOnlyMount,   // a small tmpfs of a mount namespace of its own, remounted read-only
  SmallDisk,       // a tmpfs of `diskSize`
  NearlyFullExt4,  // a loop-mounted ext4 volume of 16 MiB, filled until `roomLeft` bytes are left
                   // for root, beyond the blocks that ext4 keeps for itself
  FewInodesExt4,   // the same made with 32 inodes, filled with files until `inodesLeft` are free
};

struct Setting {
  Surroundings surroundings = Surroundings::Plain;
  mode_t directoryMode = 0;  // 0: as made
  std::string diskSize = "1m";
  std::uint64_t diskInodes =
      0;  // SmallDisk: the tmpfs's inodes (its root directory takes one); 0: as tmpfs sets them
  std::uint64_t roomLeft = 0;
  std::uint64_t inodesLeft = 0;
  std::uint64_t fileSizeLimit = 0;              // bytes, as `prlimit --fsize` sets it; 0: none
  bool force = false;                           // both go on where the data files contradict the release
  std::vector<std::string> planArguments = {};  // added to the plan's (--json)
  // The times that the system gives of the files, through the test build's seam: see
  // QUELBRA_FAKE_TIMES in tests/support/faulty_main.
  std::string fakeTimes = "";
  // Given on the mounted copy before the plan and the run (`chattr +i spells.dat`): attribute, name.
  std::vector<std::pair<std::string, std::string>> attributes = {};
  // The run answers the dialogue's questions by keys, without --yes: it plays no plan first.
  bool byKeys = false;
};

inline std::string Describe(const Setting& setting) {
  if (setting.fileSizeLimit != 0)
    return "under a file-size limit of " + std::to_string(setting.fileSizeLimit);
  switch (setting.surroundings) {
    case Surroundings::Plain:
      return "as root";
    case Surroundings::NonRoot:
      return std::string("as its owner nobody") +
             (setting.directoryMode == 0555 ? ", the directory of mode 555" : "");
    case Surroundings::ReadOnlyMount:
      return "on a read-only mount";
    case Surroundings::SmallDisk:
      return "on a disk of " + setting.diskSize +
             (setting.diskInodes != 0 ? " and " + std::to_string(setting.diskInodes) + " inodes" : "");
    case Surroundings::NearlyFullExt4:
      return "on an ext4 volume with " + std::to_string(setting.roomLeft) + " bytes left for root";
    case Surroundings::FewInodesExt4:
      return "on an ext4 volume with " + std::to_string(setting.inodesLeft) + " inodes left";
  }
  return "";
}

struct PlayedPlanAndRun {
  std::optional<std::string> skipped;  // why the surroundings cannot be made here
  Listing before;                      // as the plan found it
  Listing afterPlan;
  Listing beforeRun;  // the same as before, or an identical copy of it
  Listing afterRun;
  RunResult plan;
  RunResult run;
  std::vector<RunResult> otherPlans;  // as asked, in the plan's surroundings, before it
};

inline constexpr uid_t kNobody = 65534;

inline PlayedPlanAndRun Skipped(std::string why) {
  PlayedPlanAndRun played;
  played.skipped = std::move(why);
  return played;
}

// Runs the plan and then the run for the release in a directory made from `setup`; first, in the
// same surroundings, the program with each of `otherPlans` as its arguments, which must change
// nothing either.
inline PlayedPlanAndRun PlayPlanAndRun(const DirectorySetup& setup, const std::string& release,
                                       const Setting& setting = {},
                                       const std::vector<std::vector<std::string>>& otherPlans = {}) {
  const Surroundings surroundings = setting.surroundings;
  RunOptions options = ThroughPipe("");
  if (!setting.fakeTimes.empty()) {
    if (TestingWindowsBuild()) return Skipped("Windows keeps whatever the times say");
    options.binary = QUELBRA_FAULTY_BINARY;
    options.environment.push_back("QUELBRA_FAKE_TIMES=" + setting.fakeTimes);
  }
  if (surroundings == Surroundings::NonRoot) {
    if (TestingWindowsBuild()) return Skipped("wine runs as the user who started it");
    if (geteuid() != 0) return Skipped("the tests do not run as root, so they cannot take another user");
    options.wrapper = {"setpriv", "--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                       "--clear-groups"};
    std::vector<std::string> probe = options.wrapper;
    probe.push_back("true");
    if (RunCommand(probe) != 0) return Skipped("setpriv cannot take the user nobody here");
  }
  if (surroundings != Surroundings::Plain && surroundings != Surroundings::NonRoot && TestingWindowsBuild()) {
    return Skipped("wine's server lives outside the test's mount namespace");
  }
  if (setting.fileSizeLimit != 0) {
    if (TestingWindowsBuild()) return Skipped("Windows sets no file-size limit");
    options.wrapper.insert(options.wrapper.begin(),
                           {"prlimit", "--fsize=" + std::to_string(setting.fileSizeLimit)});
  }
  RunOptions plan = options;
  plan.arguments = {"--plan", "--from=" + release};
  plan.arguments.insert(plan.arguments.end(), setting.planArguments.begin(), setting.planArguments.end());
  RunOptions run = options;
  run.arguments = {"--yes", "--from=" + release};
  if (setting.byKeys) {
    run.arguments.clear();
    run.keys = "Y" + MenuKey(release);
  }
  if (setting.force) {
    plan.arguments.push_back("--force");
    run.arguments.push_back("--force");
  }

  PlayedPlanAndRun played;
  const auto withArguments = [](RunOptions on, const std::vector<std::string>& arguments) {
    on.arguments = arguments;
    return on;
  };
  TempDir dir;
  if (surroundings == Surroundings::Plain || surroundings == Surroundings::NonRoot) {
    Build(dir.Path(), setup);
    if (surroundings == Surroundings::NonRoot) {
      EXPECT_EQ(lchown(dir.Path().c_str(), kNobody, kNobody), 0);
      for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        EXPECT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
      }
    }
    if (setting.directoryMode != 0) {
      EXPECT_EQ(chmod(dir.Path().c_str(), setting.directoryMode), 0);
    }
    played.before = Look(dir.Path());
    for (const auto& arguments : otherPlans) {
      played.otherPlans.push_back(RunProgram(dir.Path(), withArguments(options, arguments)));
    }
    played.plan = RunProgram(dir.Path(), plan);
    played.afterPlan = Look(dir.Path());
    played.beforeRun = played.afterPlan;
    played.run = RunProgram(dir.Path(), run);
    played.afterRun = Look(dir.Path());
    return played;
  }
  // A tmpfs lives as long as its mount namespace: the plan and the run each get one, filled with
  // the same copy of the directory, which is copied out before and after the program.
  for (const char* name : {"source", "disk", "plan-before", "plan-after", "run-before", "run-after",
                           "other-before", "other-after"}) {
    dir.MakeDirectory(name);
  }
  Build(dir / "source", setup);
  if (setting.directoryMode != 0) {
    EXPECT_EQ(chmod((dir / "source").c_str(), setting.directoryMode), 0);
  }
  const std::string disk = "'" + (dir / "disk").string() + "'";
  const bool fewInodes = surroundings == Surroundings::FewInodesExt4;
  const bool ext4 = surroundings == Surroundings::NearlyFullExt4 || fewInodes;
  if (ext4) {
    // One image, made and filled once; the plan and the run each mount a copy of it. The fill is
    // measured and topped up once, since the filler's own blocks of the extent tree count too.
    const std::string image = "'" + (dir / "image").string() + "'";
    if (RunCommand({"sh", "-c", "command -v mkfs.ext4 losetup >/dev/null"}) != 0) {
      return Skipped("mkfs.ext4 or losetup is missing");
    }
    const std::string room = "set -- $(stat -f -c '%f %S' " + disk + "); " +
                             "device=$(basename \"$(readlink /sys/dev/block/$(mountpoint -d " + disk +
                             "))\"); " +
                             "room=$(( ($1 - $(cat /sys/fs/ext4/$device/reserved_clusters)) * $2 - " +
                             std::to_string(setting.roomLeft) + " )); ";
    // Files are made until no inode is left, then as many removed as are to be left.
    const std::string fill =
        fewInodes ? "i=0; while touch " + disk + "/filler$i 2>/dev/null; do i=$((i+1)); done; i=0; " +
                        "while [ $i -lt " + std::to_string(setting.inodesLeft) + " ]; do rm " + disk +
                        "/filler$i; i=$((i+1)); done; sync; "
                  : room + "fallocate -l $room " + disk + "/filler; sync; " + room +
                        "if [ $room -gt 0 ]; then fallocate -l $room " + disk + "/filler2; fi; sync; ";
    const int made = RunCommand(
        {"unshare", "-m", "sh", "-c",
         "set -e; truncate -s 16M " + image + "; mkfs.ext4 -q -F " + (fewInodes ? "-N 32 " : "") + image +
             " >/dev/null; mount -o loop " + image + " " + disk + "; mkdir " + disk + "/game; cp -a '" +
             (dir / "source").string() + "/.' " + disk + "/game/; sync; " + fill + "umount " + disk});
    if (made != 0) return Skipped("cannot make and mount an ext4 image here (loop devices?)");
  }
  const auto inNamespace = [&](RunOptions on, const std::string& copies) {
    const std::string before = "'" + (dir / (copies + "-before")).string() + "/'";
    const std::string after = "'" + (dir / (copies + "-after")).string() + "/'";
    const std::string image = "'" + (dir / ("image-" + copies)).string() + "'";
    const std::string mount =
        ext4 ? "cp '" + (dir / "image").string() + "' " + image + "; mount -o loop " + image + " " + disk +
                   "; cd " + disk + "/game; "
             : "mount -t tmpfs -o size=" + setting.diskSize +
                   (setting.diskInodes != 0 ? ",nr_inodes=" + std::to_string(setting.diskInodes) : "") +
                   " quelbra-test " + disk + "; cp -a '" + (dir / "source").string() + "/.' " + disk + "/; " +
                   (surroundings == Surroundings::ReadOnlyMount ? "mount -o remount,ro " + disk + "; " : "") +
                   "cd " + disk + "; ";
    std::string attributes;
    for (const auto& [attribute, name] : setting.attributes)
      attributes += "chattr " + attribute + " " + name + "; ";
    on.wrapper = {"unshare", "-m", "sh", "-c",
                  "set -e; " + mount + attributes + "cp -a . " + before +
                      "; set +e; \"$0\" \"$@\"; status=$?; cp -a . " + after + "; cd /; umount " + disk +
                      (ext4 ? "; rm -f " + image : "") + "; exit $status"};
    return on;
  };
  RunOptions probe = inNamespace(options, "plan");
  probe.binary = "true";
  if (const RunResult result = RunProgram(dir.Path(), probe); result.exitStatus != 0) {
    return Skipped("cannot mount a file system here: " + result.errors);
  }
  for (const char* name : {"plan-before", "plan-after"}) {
    std::filesystem::remove_all(dir / name);
    dir.MakeDirectory(name);
  }
  for (const auto& arguments : otherPlans) {
    played.otherPlans.push_back(
        RunProgram(dir.Path(), inNamespace(withArguments(options, arguments), "other")));
  }
  played.plan = RunProgram(dir.Path(), inNamespace(plan, "plan"));
  played.run = RunProgram(dir.Path(), inNamespace(run, "run"));
  played.before = Look(dir / "plan-before");
  played.afterPlan = Look(dir / "plan-after");
  played.beforeRun = Look(dir / "run-before");
  played.afterRun = Look(dir / "run-after");
  return played;
}

// Everything that a plan must foresee of its run, and that it changes nothing.
inline void ExpectPlanForeseesRun(const PlayedPlanAndRun& played, const std::string& release) {
  const RunResult& plan = played.plan;
  const RunResult& run = played.run;
  const std::string both = "\nplan:\n" + plan.output + plan.errors + "\nrun:\n" + run.output + run.errors;
  for (const RunResult* result : {&plan, &run}) {
    EXPECT_FALSE(result->timedOut) << result->Describe();
    EXPECT_EQ(result->signal, 0) << result->Describe();
    EXPECT_FALSE(result->bareLineEnds) << "a line end without CR: " << result->Describe();
  }
  // A stop says why on standard error, the plan's in the same words as its run's; a data file left
  // as it is beside its backup says so too, and one left behind beside upgraded files, but a
  // refused scripted run shows its stop alone.
  const std::vector<std::string> planErrors = OutputLines(plan.errors);
  const std::vector<std::string> errorLines = OutputLines(run.errors);
  if (run.exitStatus > 2) {
    ASSERT_EQ(errorLines.size(), 1u) << "a stop without its one line on standard error" << both;
    EXPECT_TRUE(errorLines[0].starts_with("quelbra: ")) << both;
    ASSERT_FALSE(planErrors.empty()) << both;
    EXPECT_EQ(planErrors.back(), errorLines[0]) << both;
  } else {
    EXPECT_EQ(plan.errors, run.errors) << both;
  }
  for (std::size_t i = 0; i + (run.exitStatus > 2 ? 1 : 0) < planErrors.size(); ++i) {
    EXPECT_TRUE(planErrors[i].starts_with("quelbra: kept ") ||
                planErrors[i].find(" beside upgraded files: put ") != std::string::npos ||
                planErrors[i].find(": ship the .new files of v4.7a again and run ") != std::string::npos)
        << both;
  }
  EXPECT_EQ(played.afterPlan, played.before) << "the plan changed the directory" << both;
  EXPECT_EQ(played.beforeRun, played.before) << "the run started from another directory" << both;

  const PlanShown shown = ReadPlan(plan.screen.Texts(), release);
  ASSERT_TRUE(shown.found) << "the plan shows no transcript of the run" << both;
  ASSERT_FALSE(shown.after.empty()) << both;
  EXPECT_EQ(shown.after.back(), "Nothing was changed: this was only a plan.") << both;
  const std::vector<std::string> runLines = RunLinesAfterDialogue(run, release);
  EXPECT_EQ(plan.exitStatus, run.exitStatus) << both;
  // A refused release (4) ends the plan without a line of its own; any other stop with its error.
  if (plan.exitStatus != 4) {
    EXPECT_EQ(plan.exitStatus, StatusOfLines(shown.runLines)) << both;
  }
  if (run.exitStatus == 0) {
    EXPECT_EQ(shown.runLines, runLines) << both;
    EXPECT_EQ(ApplyOperations(shown.operations, played.before), ShapeOf(played.afterRun))
        << "the plan's operations do not make the directory that the run left" << both;
  } else {
    // The scripted run is its plan applied: where that foresees a stop, it changes nothing and
    // shows the stop alone.
    const std::vector<std::string> stop =
        run.exitStatus == 4 ? std::vector<std::string>{} : std::vector<std::string>{shown.runLines.back()};
    EXPECT_EQ(runLines, stop) << both;
    EXPECT_EQ(ShapeOf(played.afterRun), ShapeOf(played.before))
        << "a refused run changed the directory" << both;
  }
}

}  // namespace quelbra::test
