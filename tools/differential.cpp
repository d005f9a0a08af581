// differential OLD NEW [gtest options]: plays two builds of quelbra on the same directories and
// reports every difference in what they show and what they leave.
//
// The directories are the end-to-end tests' own: the seeded random ones (QUELBRA_DIFF_SEEDS of
// them, 200 unless told) in their surroundings, and the hostile ones. Each is played by keys under
// a pseudo-terminal (Y and each version key), scripted (--yes --from=R), as a plan (--plan
// --from=R) and as JSON (--plan --json --from=R), for every release R. Every run gets a fresh copy
// of the directory at one path, and both builds are called `quelbra` through PATH, so that
// neither the program's name nor the path can tell the runs apart. Standard output, standard
// error, the exit status and the entries left (names, kinds, modes, bytes, link targets) must
// be the same (the free room that the JSON reports aside, which the moment decides).
// Each directory is one test: --gtest_filter picks some, GTEST_TOTAL_SHARDS and
// GTEST_SHARD_INDEX split them between processes (scripts/differential does).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/hostile_directories.h"
#include "e2e/random_directories.h"

namespace quelbra::test {
namespace {

namespace fs = std::filesystem;

struct Workspace {
  fs::path root;
  fs::path oldBinary;  // a copy of the OLD build
  fs::path newBinary;
  fs::path called;         // `quelbra` in the folder first on PATH: a link to the build being played
  bool mountsOwn = false;  // in a mount namespace of its own, where it may mount a small disk
};

Workspace& Work() {
  static Workspace work;
  return work;
}

struct Directory {
  std::string name;
  std::function<void(const fs::path&)> build;
  Setting setting;
};

void PrintTo(const Directory& directory, std::ostream* out) { *out << directory.name; }

int Seeds() { return std::stoi(EnvironmentOr("QUELBRA_DIFF_SEEDS", "200")); }

std::string TestName(std::string name) {
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

std::vector<Directory> Directories() {
  std::vector<Directory> directories;
  for (int seed = 0; seed < Seeds(); ++seed) {
    const Generated generated = Generator(static_cast<unsigned>(seed)).Generate();
    directories.push_back({"seed_" + std::to_string(seed),
                           [setup = generated.setup](const fs::path& d) { Build(d, setup); },
                           generated.setting});
  }
  for (const hostile::HostileCase& row : hostile::kCases) {
    directories.push_back({std::string("hostile_") + row.name, row.setup, {}});
  }
  const hostile::HostileCase readOnly = hostile::ReadOnlyUsersFile();
  directories.push_back({std::string("hostile_") + readOnly.name, readOnly.setup, {}});
  for (const hostile::LengthCase& row : hostile::LengthCases()) {
    directories.push_back(
        {"length_" + hostile::NameOf(row), [row](const fs::path& d) { hostile::PutLengthCase(d, row); }, {}});
  }
  directories.push_back({"hostile_EmptyDataFiles", hostile::PutEmptyDataFiles, {}});
  directories.push_back({"hostile_UserFileOverFourGibibytes", hostile::PutOversizedUsersFile, {}});
  return directories;
}

struct Mode {
  std::string name;
  Console console;
  std::string keys;
  std::vector<std::string> arguments;
};

std::vector<Mode> Modes() {
  std::vector<Mode> modes;
  for (const std::string release : kReleases) {
    modes.push_back({"keys Y" + MenuKey(release), Console::Terminal, "Y" + MenuKey(release), {}});
    modes.push_back({"--yes --from=" + release, Console::Pipe, "", {"--yes", "--from=" + release}});
    modes.push_back({"--plan --from=" + release, Console::Pipe, "", {"--plan", "--from=" + release}});
    modes.push_back(
        {"--plan --json --from=" + release, Console::Pipe, "", {"--plan", "--json", "--from=" + release}});
  }
  return modes;
}

// What one build showed and left.
struct Outcome {
  RunResult result;
  std::string entries;  // one line for each entry; the bytes escaped
};

// A file's bytes as a hash: FNV-1a over its data, each part of it with its offset, so that a hole
// of gigabytes costs nothing; small files as their escaped bytes too, for the diff.
std::string ContentOf(const fs::path& path, std::uintmax_t length) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return "unreadable";
  std::uint64_t hash = 14695981039346656037ULL;
  const auto mix = [&](const void* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      hash = (hash ^ static_cast<const unsigned char*>(bytes)[i]) * 1099511628211ULL;
    }
  };
  std::string small;
  std::vector<char> buffer(1 << 16);
  off_t offset = 0;
  for (;;) {
    const off_t data = lseek(descriptor, offset, SEEK_DATA);
    if (data < 0) break;
    mix(&data, sizeof data);
    const ssize_t got = pread(descriptor, buffer.data(), buffer.size(), data);
    if (got <= 0) break;
    mix(buffer.data(), static_cast<std::size_t>(got));
    if (length <= 200) small.append(buffer.data(), static_cast<std::size_t>(got));
    offset = data + got;
  }
  close(descriptor);
  char text[32];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return length <= 200 ? text + std::string(" ") + Escaped(small) : text;
}

// The directory's entries, by name, and the directory itself as ".".
std::string EntriesOf(const fs::path& directory) {
  std::vector<std::string> names = {"."};
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin() + 1, names.end());
  std::string text;
  for (const std::string& name : names) {
    const fs::path path = directory / name;
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
      text += name + " gone\n";
      continue;
    }
    const char kind = S_ISREG(status.st_mode)   ? 'f'
                      : S_ISDIR(status.st_mode) ? 'd'
                      : S_ISLNK(status.st_mode) ? 'l'
                                                : 'p';
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    text += Escaped(name) + " " + kind + " " + mode;
    if (kind == 'f') {
      const auto length = static_cast<std::uintmax_t>(status.st_size);
      text += " " + std::to_string(length) + " " + ContentOf(path, length);
    } else if (kind == 'l') {
      std::error_code error;
      text += " -> " + Escaped(fs::read_symlink(path, error).string());
    }
    text += "\n";
  }
  return text;
}

// Plays one build in a fresh copy of the directory at the workspace's one game path.
Outcome Play(const Directory& directory, const Mode& mode, const fs::path& binary) {
  const fs::path game = Work().root / "game";
  const Setting& setting = directory.setting;
  const bool smallDisk = setting.surroundings == Surroundings::SmallDisk;
  fs::create_directory(game);
  if (smallDisk) {
    const std::string options = "size=" + setting.diskSize;
    EXPECT_EQ(mount("quelbra-diff", game.c_str(), "tmpfs", 0, options.c_str()), 0) << "mount " << game;
  }
  EXPECT_EQ(chmod(game.c_str(), 0755), 0);
  directory.build(game);
  fs::remove(Work().called);
  fs::create_symlink(binary, Work().called);
  RunOptions options;
  options.binary = "quelbra";
  options.console = mode.console;
  options.keys = mode.keys;
  options.arguments = mode.arguments;
  options.timeout = std::chrono::seconds(30);
  if (setting.surroundings == Surroundings::NonRoot) {
    options.wrapper = {"setpriv", "--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                       "--clear-groups"};
    EXPECT_EQ(lchown(game.c_str(), kNobody, kNobody), 0);
    for (const auto& entry : fs::directory_iterator(game)) {
      EXPECT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    }
  }
  if (setting.directoryMode != 0) {
    EXPECT_EQ(chmod(game.c_str(), setting.directoryMode), 0);
  }
  Outcome outcome;
  outcome.result = RunProgram(game, options);
  outcome.entries = EntriesOf(game);
  if (smallDisk) {
    EXPECT_EQ(umount(game.c_str()), 0) << "umount " << game;
  }
  fs::remove_all(game);
  return outcome;
}

// The lines of `a` and `b` as diff -u shows them.
std::string Diff(const std::string& a, const std::string& b) {
  const fs::path oldFile = Work().root / "old.txt";
  const fs::path newFile = Work().root / "new.txt";
  std::ofstream(oldFile, std::ios::binary) << a;
  std::ofstream(newFile, std::ios::binary) << b;
  RunOptions options;
  options.binary = "diff";
  options.arguments = {"-u", "--label", "OLD", "--label", "NEW", oldFile.string(), newFile.string()};
  return RunProgram(Work().root, options).output;
}

// Control bytes and escape sequences as \xNN, a line for each line.
std::string Shown(const std::string& bytes) {
  std::string shown;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\n', start);
    const std::size_t stop = end == std::string::npos ? bytes.size() : end;
    shown += Escaped(bytes.substr(start, stop - start)) + (end == std::string::npos ? "" : "\\n") + "\n";
    start = stop + 1;
  }
  return shown;
}

// The room that the JSON reports is the disk's of the moment, which other programs change between
// the two runs: it is compared as a number only.
std::string Normalised(std::string output) {
  for (const std::string_view key : {"\"free_bytes\":", "\"free_inodes\":"}) {
    for (std::size_t at = output.find(key); at != std::string::npos; at = output.find(key, at)) {
      at += key.size();
      const std::size_t digits = std::min(output.find_first_not_of("0123456789", at), output.size()) - at;
      if (digits > 0) output.replace(at, digits, "N");
    }
  }
  return output;
}

class Differential : public ::testing::TestWithParam<Directory> {};

TEST_P(Differential, BothBuildsShowAndLeaveTheSame) {
  const Directory& directory = GetParam();
  const Surroundings surroundings = directory.setting.surroundings;
  if (surroundings == Surroundings::SmallDisk && !Work().mountsOwn) {
    GTEST_SKIP() << "no mount namespace of its own here, so no small disk";
  }
  if (surroundings == Surroundings::NonRoot && geteuid() != 0) {
    GTEST_SKIP() << "not root, so it cannot take the user nobody";
  }
  for (const Mode& mode : Modes()) {
    const Outcome before = Play(directory, mode, Work().oldBinary);
    const Outcome after = Play(directory, mode, Work().newBinary);
    const std::string where = directory.name + " (" + Describe(directory.setting) + "), " + mode.name + ": ";
    const RunResult& a = before.result;
    const RunResult& b = after.result;
    // Two builds that never started would agree on everything.
    for (const Outcome* outcome : {&before, &after}) {
      if (outcome->result.output.find("Quelbra for ") == std::string::npos &&
          !outcome->result.output.starts_with("{")) {
        ADD_FAILURE() << where << "a build did not run: " << outcome->result.Describe();
        return;
      }
    }
    if (a.exitStatus != b.exitStatus || a.signal != b.signal || a.timedOut != b.timedOut) {
      ADD_FAILURE() << where << "OLD ended with status " << a.exitStatus << " (signal " << a.signal
                    << (a.timedOut ? ", timed out" : "") << "), NEW with " << b.exitStatus << " (signal "
                    << b.signal << (b.timedOut ? ", timed out" : "") << ")";
    }
    if (Normalised(a.output) != Normalised(b.output)) {
      ADD_FAILURE() << where << "standard output differs\n"
                    << Diff(Shown(Normalised(a.output)), Shown(Normalised(b.output)));
    }
    if (a.errors != b.errors) {
      ADD_FAILURE() << where << "standard error differs\n" << Diff(Shown(a.errors), Shown(b.errors));
    }
    if (before.entries != after.entries) {
      ADD_FAILURE() << where << "the directory left differs\n" << Diff(before.entries, after.entries);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Directories, Differential, ::testing::ValuesIn(Directories()),
                         [](const auto& info) { return TestName(info.param.name); });

// A copy of the build, so that a rebuild meanwhile changes nothing here.
fs::path Install(const std::string& binary, const fs::path& copy) {
  fs::copy_file(binary, copy);
  fs::permissions(copy, fs::perms(0755));
  return copy;
}

}  // namespace
}  // namespace quelbra::test

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using quelbra::test::Work;
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: differential OLD NEW [gtest options]\n");
    return 2;
  }
  for (int i = 1; i <= 2; ++i) {
    if (access(argv[i], X_OK) != 0) {
      std::perror(argv[i]);
      return 2;
    }
  }
  std::string pattern = (fs::temp_directory_path() / "quelbra-differential.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  // The user nobody must reach the binaries and the game directory.
  fs::permissions(pattern, fs::perms(0755));
  Work().root = pattern;
  Work().oldBinary = quelbra::test::Install(argv[1], Work().root / "old");
  Work().newBinary = quelbra::test::Install(argv[2], Work().root / "new");
  // Both builds are called as `quelbra`, found through PATH (which the program's exec searches).
  fs::create_directory(Work().root / "bin");
  fs::permissions(Work().root / "bin", fs::perms(0755));
  Work().called = Work().root / "bin" / "quelbra";
  const std::string path =
      (Work().root / "bin").string() + ":" + quelbra::test::EnvironmentOr("PATH", "/usr/bin:/bin");
  setenv("PATH", path.c_str(), 1);
  // The small disks are mounted in a mount namespace of the check's own, which ends with it.
  Work().mountsOwn =
      unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  const int status = RUN_ALL_TESTS();
  fs::remove_all(Work().root);
  return status;
}
