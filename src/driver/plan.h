// The plan: a report on the directory and, for a chosen release, the run itself played with its
// changes withheld.
#pragma once

#include "driver/command_line.h"
#include "platform/run_time_error.h"

namespace quelbra {

// Lists the data files and backups with what their lengths fit and the releases that fit them
// all. With a release it then runs the upgrade as `--yes --from` would, every change checked
// and withheld and every record file left unread, and shows the lines that the run would print,
// each with its operations, up to the end or the error that the run would meet. Ends the run
// with the status that the upgrade would end with.
[[noreturn]] void ShowPlan(const Release* from);

// The stop that a plan shows for an error that it met: where another run has taken the
// directory's lock since the plan looked, that run may have changed the files beneath it, and the
// plan shows the stop of a run beside it instead, with its line. For the error trap; outside a
// plan, the error as it is.
[[nodiscard]] RunTimeError StopOfPlan(const RunTimeError& error);

}  // namespace quelbra
