// The check that an interrupted or failed v4.4a upgrade lost nothing: every data file's previous
// bytes exist complete as its .dat or its .bkp, a .dat in a newer layout holds a prefix of what
// its conversion makes, every .new file still exists, was renamed, or was deleted beside an
// existing counterpart, and no upgrade line was printed before its files were in place.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/conversion_oracle.h"
#include "support/temp_dir.h"

namespace quelbra::test {

// A directory to upgrade, held in memory: its regular files and what each data file becomes.
struct GameDirectory {
  std::map<std::string, std::string> files;  // name -> bytes, as found
  std::vector<DataFileUpgrade> dataFiles;    // the six data files' stages

  // Reads the regular files of `directory`; the six data files must be in their v4.4a layouts.
  static GameDirectory Load(const std::filesystem::path& directory);
  // Writes the files into an existing empty directory.
  void WriteTo(const std::filesystem::path& directory) const;
};

// How far a data file got.
struct FileProgress {
  int stagesDone = 0;               // conversions whose new file is complete under the .dat name
  bool lastMessageMayLack = false;  // the latest one may have ended before its line was printed
  int stageBeingWritten = 0;        // the stage whose conversion was cut short, or 0
};

struct NothingLostVerdict {
  std::vector<std::string> problems;             // empty when nothing was lost
  std::map<std::string, FileProgress> progress;  // by stem
};

// Judges the directory after a run that started from `before` (release 1 chosen), with the
// lines the run printed.
NothingLostVerdict CheckNothingLost(const GameDirectory& before, const Snapshot& after,
                                    const std::vector<std::string>& printedLines);

// Judges the directory after a rerun that finished an interrupted upgrade: every data file is
// its original's conversion complete, and no temporary file is left. Empty when it converged.
std::vector<std::string> CheckConverged(const GameDirectory& before, const Snapshot& after);

// Judges the names that a run fills: every data and backup name that stands holds a whole stage
// of its data file's conversion, and every name installed from a .new file without counterpart
// holds that file whole; never an empty, partial or foreign file. Empty when they do.
std::vector<std::string> CheckWholeFilesUnderNames(const GameDirectory& before, const Snapshot& after);

// A directory under /dev/shm (memory, so that the many runs of a test do not wait for the disk)
// or, where there is none, under /tmp; removed with everything in it afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Splits raw output into lines (a last line without line end included).
std::vector<std::string> OutputLines(const std::string& output);

}  // namespace quelbra::test
