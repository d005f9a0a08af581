// What reaches the disk and when: every written file is flushed before it is closed, the
// directory after every rename and deletion and after each new data file is closed, so that a
// line saying a file was upgraded or renamed is printed only once the file and its names are on
// the disk; a .new is deleted only once its data file's conversion is there, and its deletion,
// which a rerun makes again, reaches the disk with the next flush of the directory; files only read are never
// flushed; the new data file is created exclusively and never through a symbolic link, with the permissions
// and owner of the file it replaces.
//
// The order of the system calls is read from strace.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

#include "e2e/upgrade_runs.h"

namespace quelbra::test {
namespace {

// One traced system call on the game's directory or the console.
struct Call {
  std::string name;  // openat, fsync, renameat2, ...
  std::string arguments;
  long result = -1;
  std::vector<std::string> strings;  // the quoted arguments, unescaped
};

std::string Unescape(const std::string& quoted) {
  std::string text;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] != '\\' || i + 1 == quoted.size()) {
      text += quoted[i];
      continue;
    }
    const char next = quoted[++i];
    if (next == 'n') {
      text += '\n';
    } else if (next == 't') {
      text += '\t';
    } else if (next == 'x' && i + 2 < quoted.size()) {
      text += static_cast<char>(std::stoi(quoted.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      text += next;
    }
  }
  return text;
}

// Lines as strace -f writes them: PID name(arguments) = result [details].
std::vector<Call> ReadTrace(const std::filesystem::path& path) {
  std::vector<Call> calls;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    const auto nameStart = line.find_first_not_of(' ', line.find(' '));
    const auto open = line.find('(', nameStart);
    // strace pads the space before " = " to line up the results.
    const auto equals = line.rfind(" = ");
    const auto close = equals == std::string::npos ? std::string::npos : line.find_last_not_of(' ', equals);
    if (nameStart == std::string::npos || open == std::string::npos || close == std::string::npos ||
        close <= open || line[close] != ')') {
      continue;
    }
    Call call{line.substr(nameStart, open - nameStart), line.substr(open + 1, close - open - 1), 0, {}};
    try {
      call.result = std::stol(line.substr(equals + 3));
    } catch (const std::exception&) {
      continue;  // "= ?" of a call that never returned
    }
    for (std::size_t quote = call.arguments.find('"'); quote != std::string::npos;) {
      std::size_t end = quote + 1;
      while (end < call.arguments.size() && call.arguments[end] != '"')
        end += call.arguments[end] == '\\' ? 2 : 1;
      call.strings.push_back(Unescape(call.arguments.substr(quote + 1, end - quote - 1)));
      quote = end + 1 < call.arguments.size() ? call.arguments.find('"', end + 1) : std::string::npos;
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

bool IsGameName(const std::string& name) { return !name.empty() && name.find('/') == std::string::npos; }

long FirstNumber(const std::string& arguments) { return std::stol(arguments); }

bool StraceWorks() { return RunCommand({"strace", "-qq", "-o", "/dev/null", "true"}) == 0; }

TEST(Durability, EveryUpgradeIsOnTheDiskBeforeItsLine) {
  if (!StraceWorks()) GTEST_SKIP() << "strace is not available here";
  TempDir dir;
  GenerateGameDirectory(dir / "game", 10);
  RunOptions options = ThroughPipe("Y1");
  options.wrapper = {
      "strace",
      "-f",
      "-qq",
      "-s",
      "512",
      "-o",
      (dir / "trace").string(),
      "-e",
      "trace=open,openat,creat,fsync,fdatasync,sync_file_range,rename,renameat,renameat2,link,linkat,"
      "unlink,unlinkat,write,pwrite64,close,flock"};
  options.environment = WithoutLeakChecker();

  RunResult result = RunProgram(dir / "game", options);

  ASSERT_EQ(result.exitStatus, 0) << result.Describe();
  const std::vector<Call> calls = ReadTrace(dir / "trace");
  ASSERT_FALSE(calls.empty());

  struct OpenFile {
    std::string name;
    bool directory = false;
    bool created = false;
    bool written = false;  // written since its last flush
    bool everWritten = false;
    bool locked = false;  // the directory lock, held until the process ends
  };
  std::map<long, OpenFile> open;
  // Changes of names not yet followed by a flush of the directory, and closed new files whose
  // directory entry is not yet flushed either.
  std::vector<std::string> unflushedNames;
  std::vector<std::string> closedNewFiles;  // new data files closed since the directory's last flush
  std::set<std::string> flushedFiles;       // closed and their directory flushed since
  // A .new deleted once its data file's conversion is on the disk: a rerun that finds it again
  // finds the file done, so its deletion may wait for the next flush of the directory.
  std::vector<std::string> unflushedDeletions;
  int messages = 0;

  for (const Call& call : calls) {
    SCOPED_TRACE(call.name + "(" + call.arguments + ") = " + std::to_string(call.result));
    if ((call.name == "openat" || call.name == "open") && call.result >= 0 && !call.strings.empty()) {
      const std::string& name = call.strings[0];
      if (!IsGameName(name)) continue;
      OpenFile file{name, name == ".", call.arguments.find("O_CREAT") != std::string::npos};
      if (file.created) {
        EXPECT_NE(call.arguments.find("O_EXCL"), std::string::npos) << "created without O_EXCL";
        EXPECT_NE(call.arguments.find("O_NOFOLLOW"), std::string::npos) << "created without O_NOFOLLOW";
        // A conversion is written under its temporary name and put in place afterwards.
        EXPECT_TRUE(name.ends_with(".tmp")) << "created " << name;
        EXPECT_TRUE(unflushedNames.empty()) << "created before the rename was on the disk";
      }
      open[call.result] = file;
    } else if (call.name == "flock" && call.result == 0) {
      const auto file = open.find(FirstNumber(call.arguments));
      if (file != open.end()) file->second.locked = file->second.directory;
    } else if (call.name == "creat") {
      ADD_FAILURE() << "creat truncates whatever is there";
    } else if (call.name == "pwrite64" || (call.name == "write" && FirstNumber(call.arguments) > 2)) {
      const auto file = open.find(FirstNumber(call.arguments));
      if (file == open.end()) continue;
      file->second.written = file->second.everWritten = true;
    } else if (call.name == "fsync" || call.name == "fdatasync") {
      const auto file = open.find(FirstNumber(call.arguments));
      if (file == open.end()) continue;
      EXPECT_EQ(call.result, 0);
      if (file->second.directory) {
        unflushedNames.clear();
        unflushedDeletions.clear();
        flushedFiles.insert(closedNewFiles.begin(), closedNewFiles.end());
        closedNewFiles.clear();
      } else {
        EXPECT_TRUE(file->second.everWritten) << "flushed " << file->second.name << ", which was only read";
        file->second.written = false;
      }
    } else if (call.name == "close") {
      const auto file = open.find(FirstNumber(call.arguments));
      if (file == open.end()) continue;
      EXPECT_FALSE(file->second.written) << file->second.name << " closed with data not flushed";
      // A temporary file flushed and closed is the data file that it becomes.
      if (file->second.created)
        closedNewFiles.push_back(file->second.name.substr(0, file->second.name.find('.')) + ".dat");
      open.erase(file);
    } else if ((call.name.starts_with("rename") || call.name.starts_with("unlink") ||
                call.name.starts_with("link")) &&
               call.result == 0) {
      // Each change of names reaches the disk before the next one is made, but for those that
      // put one temporary file in place: a journal keeps their order, and each state between
      // them is one that the next run finishes.
      const auto stem = [](const std::string& name) { return name.substr(0, name.find('.')); };
      if (call.name.starts_with("unlink") && call.strings.size() == 1 && call.strings[0].ends_with(".new")) {
        const std::string data = stem(call.strings[0]) + ".dat";
        EXPECT_EQ(flushedFiles.count(data), 1u)
            << call.strings[0] << " deleted before " << data << "'s conversion was on the disk";
        unflushedDeletions.push_back(call.strings[0]);
        continue;
      }
      const bool replacing =
          !call.strings.empty() &&
          std::all_of(call.strings.begin(), call.strings.end(),
                      [&](const std::string& name) {
                        return !IsGameName(name) || stem(name) == stem(call.strings[0]);
                      }) &&
          std::all_of(unflushedNames.begin(), unflushedNames.end(),
                      [&](const std::string& name) { return stem(name) == stem(call.strings[0]); }) &&
          (std::any_of(call.strings.begin(), call.strings.end(),
                       [](const std::string& name) { return name.ends_with(".tmp"); }) ||
           call.name.starts_with("link"));
      EXPECT_TRUE(unflushedNames.empty() || replacing)
          << "names not on the disk yet: " << ::testing::PrintToString(unflushedNames);
      for (const std::string& name : call.strings) {
        if (IsGameName(name)) unflushedNames.push_back(name);
      }
      if (call.name.starts_with("rename")) {
        EXPECT_EQ(call.name, "renameat2");
        EXPECT_TRUE(call.arguments.find("RENAME_NOREPLACE") != std::string::npos ||
                    call.arguments.find("RENAME_EXCHANGE") != std::string::npos)
            << "a rename that may replace";
      }
    } else if (call.name == "write" && FirstNumber(call.arguments) == 1 && !call.strings.empty()) {
      const std::string& text = call.strings[0];
      const bool upgraded = text.find(" file upgraded from ") != std::string::npos;
      if (!upgraded && !text.starts_with("File ")) continue;
      EXPECT_TRUE(unflushedNames.empty())
          << "names not on the disk yet: " << ::testing::PrintToString(unflushedNames);
      if (upgraded) {
        ++messages;
        // "Spells.dat file ..." names spells.dat.
        std::string file = text.substr(0, text.find(' '));
        file[0] = static_cast<char>(file[0] - 'A' + 'a');
        EXPECT_EQ(flushedFiles.count(file), 1u) << file << " not on the disk before its line";
        flushedFiles.erase(file);
      }
    }
  }
  EXPECT_EQ(messages, 7);
  std::erase_if(open, [](const auto& file) { return file.second.locked; });
  EXPECT_TRUE(open.empty());
  EXPECT_TRUE(unflushedNames.empty());
  EXPECT_TRUE(unflushedDeletions.empty()) << ::testing::PrintToString(unflushedDeletions);
}

// The new data file takes the permission bits of the file that it replaces, with the owner's
// write bit added so that the game can write it, and that file's owner and group.
struct OwnershipCase {
  const char* name;
  std::string stem;
  mode_t mode;
  uid_t owner;
  gid_t group;
};

void PrintTo(const OwnershipCase& row, std::ostream* out) { *out << row.name; }

class NewDataFile : public ::testing::TestWithParam<OwnershipCase> {};

TEST_P(NewDataFile, TakesTheModeAndOwnerOfTheFileItReplaces) {
  const OwnershipCase& row = GetParam();
  const int records = 4;
  TempDir dir;
  const std::size_t length = row.stem == "users" ? 1104 : 258;
  dir.Write(row.stem + ".new", PatternBytes(100, 31));
  dir.Write(row.stem + ".dat", PatternBytes(records * length, 32));
  ASSERT_EQ(chown((dir / (row.stem + ".dat")).c_str(), row.owner, row.group), 0);
  ASSERT_EQ(chmod((dir / (row.stem + ".dat")).c_str(), row.mode), 0);

  RunResult result = RunProgram(dir.Path(), OnTerminal("Y1"));

  ExpectEndedNormally(result, 0);
  struct stat data {
  }, backup{};
  ASSERT_EQ(stat((dir / (row.stem + ".dat")).c_str(), &data), 0);
  ASSERT_EQ(stat((dir / (row.stem + ".bkp")).c_str(), &backup), 0);
  EXPECT_EQ(data.st_mode & 07777, row.mode | S_IWUSR);
  EXPECT_EQ(data.st_uid, row.owner);
  EXPECT_EQ(data.st_gid, row.group);
  // Two conversions for users: the backup is the intermediate file, made as the new one was. (A
  // read-only users.dat stops at the second conversion, whose old backup may not be deleted.)
  EXPECT_EQ(backup.st_mode & 07777, row.stem == "users" ? row.mode | S_IWUSR : row.mode);
  EXPECT_EQ(backup.st_uid, row.owner);
  EXPECT_EQ(backup.st_gid, row.group);
}

const OwnershipCase kOwnershipCases[] = {
    {"ReadOnlyForAll", "spells", 0444, 1234, 2345},
    {"ReadOnlyForOwner", "spells", 0400, 0, 0},
    {"GroupMayRead", "spells", 0640, 4321, 4321},
    {"ExecutableForAll", "spells", 0755, 77, 88},
    {"UsersThroughTwoConversions", "users", 0640, 1234, 2345},
};

INSTANTIATE_TEST_SUITE_P(Modes, NewDataFile, ::testing::ValuesIn(kOwnershipCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelbra::test
