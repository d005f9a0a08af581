// The plan: a read-only report on the directory and, for a chosen release, what a run would do.
#pragma once

#include "driver/command_line.h"

namespace quelbra {

// Lists the data files and backups with what their lengths fit, the releases that fit them all
// and, with a release, the run's steps up to the first failure it can foresee. Reads only the
// directory's names, kinds and lengths: it opens no file and changes nothing.
void ShowPlan(const Release* from);

}  // namespace quelbra
