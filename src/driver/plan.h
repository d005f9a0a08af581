// The plan: a report on the directory and, for a chosen release, the run itself played with its
// changes withheld.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/command_line.h"
#include "driver/run_lines.h"
#include "platform/directory.h"
#include "platform/end_run.h"
#include "platform/run_time_error.h"

namespace quelbra {

// A plan's state: what it collects of the run it plays (the operations beneath each line, the
// recovery hints, the room it counts), and whether it has tested the lock at its end. Made before
// the error trap, so that a stop that the play meets is shown as the plan's, with its footer.
class Plan final : public CheckedChanges, public RunReport {
 public:
  explicit Plan(bool refuseContradictions) : refuses_(refuseContradictions) {}

  // Lists the data files and backups with what their lengths fit and the releases that fit them
  // all. With a release it then runs the upgrade as `--yes --from` would, every change checked and
  // withheld and every record file left unread, and shows the lines that the run would print, each
  // with its operations, up to the end or the error that the run would meet. Returns the status
  // that the upgrade would end with; an error that it meets is raised.
  [[nodiscard]] ExitStatus Present(const Release* from);

  // The stop that the plan shows for an error that it met: where another run has taken the
  // directory's lock since the plan looked, that run may have changed the files beneath it, and
  // the plan shows the stop of a run beside it instead, with its line.
  [[nodiscard]] RunTimeError StopOf(const RunTimeError& error);

  // The plan's last lines, however it ended: the operations not yet shown, the hints and the
  // footer.
  void Finish();

  void Tell(const WithheldChange& change) override;
  void Line(Colour colour, std::string_view text, RunLineKind kind) override;
  void ErrorLine(std::string_view text) override;
  void Kept(std::string_view name, std::string_view backupName, std::string_view reason) override;
  [[nodiscard]] bool RefusesContradictions() const override { return refuses_; }

 private:
  void ShowOperations(std::string_view indent);
  void CheckLockAtEnd();

  bool refuses_;
  bool testedAtEnd_ = false;
  std::vector<std::string> hints_;
  std::vector<std::string> operations_;
  // Where in `operations_` the creation of a file stands, to add its length when it is written.
  std::vector<std::pair<std::string, std::size_t>> creations_;
  // Where the run would fill the disk: how much the file needed, and how much was free.
  std::string noRoom_;
  std::optional<ChangeScope> scope_;
};

}  // namespace quelbra
