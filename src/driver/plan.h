// The plan: a report on the directory and, for a chosen release, the run itself played with its
// changes withheld; shown as text, or as one JSON object for programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/plan_directory.h"
#include "driver/releases.h"
#include "driver/run_lines.h"
#include "platform/directory.h"
#include "platform/end_run.h"
#include "platform/run_time_error.h"
#include "platform/volume.h"

namespace quelbra {

// An operation of the run that the plan withholds, as it shows it beneath a line.
struct PlanOperation {
  enum class Kind { Delete, Rename, Create, Write, Replace, Keep };
  Kind kind = Kind::Delete;
  std::string name = {};
  std::string newName = {};                           // Rename: the new name; Replace: the temporary file
  std::string backupName = {};                        // Replace, Keep: the backup
  std::optional<std::uint64_t> bytes = std::nullopt;  // Create (once written), Write
  std::string keyword = {};                           // Keep: why, as a keyword
  std::string reason = {};                            // Keep: why, in the plan's words
};
// "delete spells.new", "create spells.tmp, 216 bytes"
[[nodiscard]] std::string OperationText(const PlanOperation& operation);

// A line of the run as the plan shows it, with the operations beneath it; a group of operations
// that led to no line of their own has none.
struct PlanLine {
  std::optional<RunLineKind> kind;
  std::string text;
  std::vector<PlanOperation> operations;
};

// Where the run would stop, as the plan tells it.
struct PlanStop {
  // Each a stop that a script can act on by itself; Failure is any other.
  enum class Kind {
    Lock,
    HeldFile,
    Refusal,
    Names,
    Directory,
    ReadOnlyFile,
    RecordLimit,
    ReadOnlyVolume,
    FileSizeLimit,
    DiskFull,
    Failure,
  };
  Kind kind;
  ExitStatus status;
  std::optional<FileOperation> operation;
  std::vector<std::string> files;
  ErrorCause cause;
  std::string line;  // as standard error shows it
};

// A verdict of the rerun table on a step, as the run acted on it.
struct PlanVerdict {
  std::string file;
  std::size_t step;  // of the file's steps, from 0
  UpgradeReason reason;
};

// A plan's state: what it collects of the run it plays (the lines and the operations beneath each,
// the verdicts, the recovery hints, the room it counts, the stop), and whether it has tested the
// lock at its end. Made before the error trap, so that a stop that the play meets is shown as the
// plan's, with its footer or in its object.
class Plan final : public RunReport, public ChangeListener {
 public:
  // `from`: the release chosen, nullptr for none.
  Plan(bool refuseContradictions, bool json, std::string givenDirectory, const Release* from)
      : refuses_(refuseContradictions),
        json_(json),
        givenDirectory_(std::move(givenDirectory)),
        from_(from) {}

  // Lists the data files and backups of the directory with what their lengths fit and the
  // releases that fit them all. With the release chosen it then runs the upgrade as `--yes --from` would,
  // every change checked and withheld and every record file left unread, and shows the lines that the run
  // would print, each with its operations, up to the end or the error that the run would meet. Returns the
  // status that the upgrade would end with; an error that it meets is raised.
  [[nodiscard]] ExitStatus Present(Directory& directory);

  // The stop that the plan shows for an error that it met: where another run has taken the
  // directory's lock since the plan looked, that run may have changed the files beneath it, and
  // the plan shows the stop of a run beside it instead, with its line.
  [[nodiscard]] RunTimeError StopOf(const RunTimeError& error);
  // The stop as the error trap ended it, with its line on standard error.
  void Stopped(const RunTimeError& error, ExitStatus status, std::string line);
  // A directory of -C that could not be entered.
  void DirectoryNotEntered(ErrorCause cause, std::string line);

  // The plan's end, however it ended: as text the operations not yet shown, the hints and the
  // footer; as JSON the object.
  void Finish(ExitStatus status);

  void Tell(const WithheldChange& change) override;
  void Line(Colour colour, std::string_view text, RunLineKind kind) override;
  void ErrorLine(std::string_view text) override;
  void Kept(std::string_view name, std::string_view backupName, std::string_view keyword,
            std::string_view reason) override;
  void Judged(const DataFile& file, std::size_t step, const UpgradeVerdict& verdict) override;
  void NextFile() override;
  [[nodiscard]] bool RefusesContradictions() const override { return refuses_; }

 private:
  // Shows the operations not yet shown, beneath the last line where they led to it.
  void ShowOperations(bool beneathTheLastLine);
  void CheckLockAtEnd();
  // The object of --json, on one line.
  [[nodiscard]] std::string Object(ExitStatus status) const;

  bool refuses_;
  bool json_;
  std::string givenDirectory_;
  const Release* from_;
  bool testedAtEnd_ = false;
  std::vector<std::string> advice_;
  ReleaseSet fitEveryFile_;
  std::vector<std::string> hints_;
  std::vector<PlanOperation> operations_;
  std::vector<PlanLine> run_;
  std::vector<PlanVerdict> verdicts_;
  // Where the run would fill the disk: the file, how much it needed, and how much was free.
  std::optional<WithheldChange> noRoom_;
  std::optional<VolumeRoom> roomAtStart_;
  std::optional<PlanStop> stop_;
  // The run's directory as the plan read it (none where it could not be entered), and the plan's
  // play on it.
  Directory* read_ = nullptr;
  std::optional<PlanDirectory> played_;
};

}  // namespace quelbra
