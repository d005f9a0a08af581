/*
 * Compares a directory after an upgrade run with the files it held before and gives what is wrong
 * as lines of text. Load takes the starting files and gets the stages that each data file passes
 * through; WriteTo lays the same files into a directory for a run. Judge finds a data file's stage
 * by comparing contents, notes how far it got, and from that decides which printed lines and
 * missing .new files are acceptable. The two other checks use the same stages but ignore printed
 * output.
 */
#include "support/nothing_lost.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <system_error>

namespace quelbra::test {

namespace {

[[noreturn]] void Fatal(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// O_EXCL turns a name that exists already into an error, so a fixture is not laid over leftovers.
// For empty content the file is still created and the loop is skipped.
void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (descriptor < 0) Fatal("create " + path.string());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) Fatal("write " + path.string());
    done += static_cast<std::size_t>(put);
  }
  close(descriptor);
}

// Cuts at the first dot, not the last: names.new gives names.dat, and a.b.new would give a.dat.
// The callers pass names that end in .new, so a dot is there.
std::string TargetName(const std::string& newName) {
  const auto dot = newName.find('.');
  return newName.substr(0, dot == std::string::npos ? newName.size() : dot + 1) + "dat";
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Describe(const Snapshot& after, const std::string& name) {
  const auto entry = after.find(name);
  if (entry == after.end()) return name + " absent";
  if (entry->second.kind != 'f') return name + " is not a regular file";
  return name + " of " + std::to_string(entry->second.bytes.size()) + " bytes";
}

// Being -1, this equals dataStage - 1 when dataStage is 0. JudgeDataFile therefore tests for
// kNoStage before it compares the two stages; otherwise a foreign backup would pass as the
// previous stage.
constexpr int kNoStage = -1;

// Which stage the bytes are, or kNoStage (the stages of one file all differ in our fixtures, but
// the latest is taken should two agree).
int StageOf(const DataFileUpgrade& upgrade, const std::string* bytes) {
  if (bytes == nullptr) return kNoStage;
  for (int k = upgrade.LastStage(); k >= 0; --k) {
    if (upgrade.stages[static_cast<std::size_t>(k)] == *bytes) return k;
  }
  return kNoStage;
}

// Holds references to what the caller passed, so it must not outlive them. Run moves the verdict
// out, so one object serves for one run.
class Judge {
 public:
  Judge(const GameDirectory& before, const Snapshot& after, const std::vector<std::string>& lines)
      : before_(before), after_(after), lines_(lines) {}

  NothingLostVerdict Run() {
    for (const auto& [name, state] : after_) {
      if (state.kind != 'f') Problem(name + " is not a regular file");
    }
    // Data files come first: JudgeNewFile looks up the progress that JudgeDataFile stores, and
    // without it would miss that a conversion is unfinished.
    for (const DataFileUpgrade& upgrade : before_.dataFiles) JudgeDataFile(upgrade);
    for (const auto& [name, bytes] : before_.files) {
      if (EndsWith(name, ".new")) JudgeNewFile(name, bytes);
    }
    for (const auto& [name, state] : after_) {
      if (expectedNames_.count(name) == 0) Problem("unexpected entry " + name);
    }
    for (const auto& [name, bytes] : before_.files) {
      if (expectedNames_.count(name) == 0) JudgeUntouched(name, bytes);
    }
    return std::move(verdict_);
  }

 private:
  // Null stands for an absent name and for one that is not a regular file alike; Run has reported
  // the second case before this is first called.
  const std::string* Bytes(const std::string& name) const {
    const auto entry = after_.find(name);
    return entry == after_.end() || entry->second.kind != 'f' ? nullptr : &entry->second.bytes;
  }

  void Problem(std::string text) { verdict_.problems.push_back(std::move(text)); }

  long Printed(const std::string& line) const {
    return static_cast<long>(std::count(lines_.begin(), lines_.end(), line));
  }

  void JudgeDataFile(const DataFileUpgrade& upgrade) {
    const std::string dataName = upgrade.stem + ".dat";
    const std::string backupName = upgrade.stem + ".bkp";
    const std::string temporaryName = upgrade.stem + ".tmp";
    expectedNames_.insert({dataName, backupName, temporaryName});
    const std::string* data = Bytes(dataName);
    const std::string* backup = Bytes(backupName);
    const std::string* temporary = Bytes(temporaryName);
    const int dataStage = StageOf(upgrade, data);
    const int backupStage = StageOf(upgrade, backup);
    const int last = upgrade.LastStage();
    // A conversion to the stage in progress: the file written so far is a start of its result.
    const auto startOf = [&](int stage, const std::string* bytes) {
      // An empty file is a start of any stage, as a conversion may be cut short before its first
      // byte. Past the last stage nothing is accepted, and the range test keeps the index valid.
      return bytes != nullptr && stage <= last &&
             upgrade.stages[static_cast<std::size_t>(stage)].starts_with(*bytes);
    };
    FileProgress progress;
    const std::string state = Describe(after_, dataName) + ", " + Describe(after_, backupName) + ", " +
                              Describe(after_, temporaryName);

    if (dataStage != kNoStage && (!backup || backupStage == dataStage)) {
      // As found, complete with its backup deleted by the next conversion, or linked to the
      // backup name; the next conversion may be under way under the temporary name.
      if (!backup && dataStage == last && last > 0)
        Problem(upgrade.stem + ": the backup of the previous file is gone: " + state);
      progress.stagesDone = dataStage;
      if (temporary) {
        if (startOf(dataStage + 1, temporary)) {
          progress.stageBeingWritten = dataStage + 1;
        } else {
          Problem(upgrade.stem + ": a temporary file that is no start of the next conversion: " + state);
        }
      }
    } else if (dataStage != kNoStage && backupStage != kNoStage && backupStage == dataStage - 1) {
      // The .dat is one stage ahead of its backup. With stages A, BB, CCC, a .dat of BB beside a
      // .bkp of A means that one conversion is done.
      progress.stagesDone = dataStage;
      if (startOf(dataStage + 1, temporary)) {
        // The later user step writes its result before it deletes the backup that proves it.
        progress.stageBeingWritten = dataStage + 1;
      } else {
        // Nothing shows that the run got past this conversion, so its line may be missing. A .tmp
        // is accepted here if it has the same bytes as the backup.
        progress.lastMessageMayLack = true;
        if (temporary && *temporary != *backup)
          Problem(upgrade.stem + ": a temporary file beside a finished conversion: " + state);
      }
    } else if (backupStage != kNoStage && backupStage < last && (!data || startOf(backupStage + 1, data))) {
      // Here the backup is the complete copy. With stages A, BB, CCC, a .bkp of BB and a .dat of C
      // give stagesDone 1 and stageBeingWritten 2; a missing .dat gives the same.
      progress.stagesDone = backupStage;
      progress.stageBeingWritten = backupStage + 1;
      if (temporary && !startOf(backupStage + 1, temporary))
        Problem(upgrade.stem + ": a temporary file that is no start of the conversion: " + state);
    } else {
      Problem(upgrade.stem + ": neither the previous file complete nor a prefix of its conversion: " + state);
    }
    verdict_.progress[upgrade.stem] = progress;

    for (int i = 1; i <= last; ++i) {
      const std::string& message = upgrade.messages[static_cast<std::size_t>(i - 1)];
      const long printed = Printed(message);
      // With stagesDone 2, three conversions and lastMessageMayLack set, the first message must
      // appear exactly once, the second at most once and the third not at all.
      const bool mustShow =
          i < progress.stagesDone || (i == progress.stagesDone && !progress.lastMessageMayLack);
      const bool mayShow = i <= progress.stagesDone;
      if (printed > 1 || (mustShow && printed != 1) || (!mayShow && printed != 0)) {
        Problem("\"" + message + "\" printed " + std::to_string(printed) + " times with " + state);
      }
    }
  }

  void JudgeNewFile(const std::string& name, const std::string& bytes) {
    expectedNames_.insert(name);
    const std::string target = TargetName(name);
    const std::string* now = Bytes(name);
    if (now && *now != bytes) Problem(name + " changed: " + Describe(after_, name));
    const bool counterpartExisted = before_.files.count(target) != 0;
    const std::string renamedLine = "File " + name + " renamed to " + target;
    if (counterpartExisted) {
      // It is all that tells a rerun to convert its counterpart: deleted only once that
      // conversion is complete.
      const std::string stem = target.substr(0, target.size() - 4);
      // Cutting four characters took off .dat. A counterpart that is not among the data files has
      // no progress entry, so a .new file deleted beside it is accepted.
      const auto progress = verdict_.progress.find(stem);
      const auto upgrade = std::find_if(before_.dataFiles.begin(), before_.dataFiles.end(),
                                        [&](const DataFileUpgrade& file) { return file.stem == stem; });
      const bool unfinished = progress != verdict_.progress.end() && upgrade != before_.dataFiles.end() &&
                              progress->second.stagesDone < upgrade->LastStage();
      if (!now && unfinished) Problem(name + " gone though the conversion of " + target + " is unfinished");
      if (Printed(renamedLine) != 0) Problem("\"" + renamedLine + "\" printed beside an existing " + target);
      return;
    }
    expectedNames_.insert(target);
    const std::string* renamed = Bytes(target);
    // A rename moves the file in one step, so exactly one of the two names should stand and hold
    // the old bytes; both or neither is a problem.
    if (now && renamed) Problem(name + " and " + target + " both there");
    if (!now && !(renamed && *renamed == bytes)) Problem(name + " lost: " + Describe(after_, target));
    const long printed = Printed(renamedLine);
    // A renamed file without its line passes, because the run may have ended between the rename
    // and the printing. A line without the renamed file does not.
    if (printed > 1 || (!renamed && printed != 0)) {
      Problem("\"" + renamedLine + "\" printed " + std::to_string(printed) + " times with " +
              Describe(after_, target));
    }
  }

  void JudgeUntouched(const std::string& name, const std::string& bytes) {
    expectedNames_.insert(name);
    const std::string* now = Bytes(name);
    if (!now || *now != bytes) Problem(name + " changed: " + Describe(after_, name));
  }

  const GameDirectory& before_;
  const Snapshot& after_;
  const std::vector<std::string>& lines_;
  std::set<std::string> expectedNames_;
  NothingLostVerdict verdict_;
};

}  // namespace

GameDirectory GameDirectory::Load(const std::filesystem::path& directory) {
  GameDirectory game;
  for (const auto& [name, state] : ReadDirectory(directory)) {
    if (state.kind == 'f') game.files[name] = state.bytes;
  }
  for (const std::string& stem : DataFileStems()) {
    const auto found = game.files.find(stem + ".dat");
    if (found != game.files.end()) game.dataFiles.push_back(UpgradeFromV44a(stem, found->second));
  }
  return game;
}

void GameDirectory::WriteTo(const std::filesystem::path& directory) const {
  for (const auto& [name, bytes] : files) WriteWholeFile(directory / name, bytes);
}

NothingLostVerdict CheckNothingLost(const GameDirectory& before, const Snapshot& after,
                                    const std::vector<std::string>& printedLines) {
  return Judge(before, after, printedLines).Run();
}

std::vector<std::string> CheckConverged(const GameDirectory& before, const Snapshot& after) {
  std::vector<std::string> problems;
  for (const DataFileUpgrade& upgrade : before.dataFiles) {
    const auto data = after.find(upgrade.stem + ".dat");
    // Stricter than CheckNothingLost: a .dat that is complete but at an earlier stage is a problem
    // here. Backups are not looked at.
    if (data == after.end() || data->second.kind != 'f' ||
        data->second.bytes != upgrade.stages[static_cast<std::size_t>(upgrade.LastStage())]) {
      problems.push_back(upgrade.stem +
                         ": not its original's conversion: " + Describe(after, upgrade.stem + ".dat"));
    }
    if (after.count(upgrade.stem + ".tmp") != 0) problems.push_back(upgrade.stem + ".tmp left behind");
  }
  return problems;
}

std::vector<std::string> CheckWholeFilesUnderNames(const GameDirectory& before, const Snapshot& after) {
  std::vector<std::string> problems;
  for (const DataFileUpgrade& upgrade : before.dataFiles) {
    for (const std::string& name : {upgrade.stem + ".dat", upgrade.stem + ".bkp"}) {
      const auto entry = after.find(name);
      if (entry == after.end()) continue;
      if (entry->second.kind != 'f' || StageOf(upgrade, &entry->second.bytes) == kNoStage)
        problems.push_back(Describe(after, name) + ": no whole stage of its conversion");
    }
  }
  for (const auto& [name, bytes] : before.files) {
    // With a counterpart, the target name held another file from the start, so it need not match
    // the bytes of the .new file.
    if (!EndsWith(name, ".new") || before.files.count(TargetName(name)) != 0) continue;
    const auto installed = after.find(TargetName(name));
    if (installed != after.end() && (installed->second.kind != 'f' || installed->second.bytes != bytes))
      problems.push_back(Describe(after, TargetName(name)) + ": not " + name + " whole");
  }
  return problems;
}

ScratchDir::ScratchDir() {
  struct stat status {};
  const bool inMemory =
      stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) && access("/dev/shm", W_OK) == 0;
  std::string pattern = std::string(inMemory ? "/dev/shm" : "/tmp") + "/quelbra-test-XXXXXX";
  // mkdtemp replaces the six X in place, so it needs a writable buffer, and pattern holds the real
  // name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) Fatal("mkdtemp");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // Errors go into this object instead of being thrown, as an exception leaving the destructor
  // would end the test program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> OutputLines(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Empty lines are kept, but a final line end adds none: "a", two line ends and "b" give three
  // lines, while "a" and one line end give one.
  while (start < output.size()) {
    const auto end = output.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(output.substr(start));
      break;
    }
    lines.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace quelbra::test
