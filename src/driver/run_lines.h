// The lines with which a run reports what it did to the files: shown on the console, or, while a
// plan plays the run, handed to the plan.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/directory.h"
#include "records/data_file.h"
#include "records/earlier_work.h"

namespace quelbra {

enum class RunLineKind {
  // What happened to one file: the operations that led to it belong to it.
  Install,  // a .new file renamed to its data file
  Convert,  // a step made
  Already,  // a step found done
  Owner,    // an owner that a new file could not take
  Notice,   // anything else: another run, a critical error
  End,      // the closing lines of a run that ends normally
};

[[nodiscard]] constexpr bool AboutAFile(RunLineKind kind) {
  return kind == RunLineKind::Install || kind == RunLineKind::Convert || kind == RunLineKind::Already;
}

// Where the run's lines go, and what else of it is told: the run on the console, a plan, or a
// scripted run's play.
class RunReport {
 public:
  virtual ~RunReport() = default;
  // One line in a colour of the palette, on black.
  virtual void Line(Colour colour, std::string_view text, RunLineKind kind) = 0;
  // A line for standard error beside the run's lines ("quelbra: kept users.dat ...").
  virtual void ErrorLine(std::string_view text) = 0;
  // A data file (and its backup, if named) left as it is on purpose, and why: a keyword, and the
  // words of the plan.
  virtual void Kept(std::string_view name, std::string_view backupName, std::string_view keyword,
                    std::string_view reason) = 0;
  // The verdict that the rerun table gave on a step of a data file, as the run acts on it.
  virtual void Judged(const DataFile&, std::size_t, const UpgradeVerdict&) {}
  // Whether a data file that contradicts the release chosen stops the run before it changes
  // anything more: a scripted run's play and its plan, unless forced.
  [[nodiscard]] virtual bool RefusesContradictions() const = 0;

  // The run takes the next file: the operations told from now on are that file's.
  virtual void NextFile() {}
  // The data file that the run converts or finishes now and its .new (empty where none), nullptr
  // once it is done: a stop after the file's first change says on standard error how to finish
  // it.
  virtual void Converting(const DataFile*, std::string_view) {}

 protected:
  RunReport() = default;
  RunReport(const RunReport&) = default;
  RunReport& operator=(const RunReport&) = default;
};

// The run itself: its lines shown on the console.
class RunOnConsole final : public RunReport {
 public:
  void Line(Colour colour, std::string_view text, RunLineKind kind) override;
  void ErrorLine(std::string_view text) override;
  void Kept(std::string_view, std::string_view, std::string_view, std::string_view) override {}
  [[nodiscard]] bool RefusesContradictions() const override { return false; }
  void Converting(const DataFile* file, std::string_view newName) override {
    converting = file;
    convertingNewFile = newName;
    changesBefore = directory != nullptr ? directory->ChangesMade() : 0;
  }

  // The directory that the run changes, once it has entered it.
  const SystemDirectory* directory = nullptr;
  const DataFile* converting = nullptr;
  std::string convertingNewFile;
  // The run's changes before it took the file.
  std::uint64_t changesBefore = 0;
};

// Judges a step of a data file by the rerun table (JudgeUpgrade), and tells the report.
[[nodiscard]] UpgradeVerdict JudgeStep(Directory& directory, RunReport& report, const DataFile& file,
                                       std::size_t step);

}  // namespace quelbra
