// Data files that a stopped run left behind beside the ones that it upgraded. A run killed after
// it deleted a data file's .new and before that file's temporary file exists leaves nothing for a
// rerun to finish: the file stays in its old layout, and the next run finds no .new for it.
#pragma once

#include <string>
#include <vector>

#include "records/data_file.h"

namespace quelbra {

// Whether the data file is its backup's whole conversion to v4.7a. Only what the runner may read
// is read: a file that it may not read is not proved.
[[nodiscard]] bool ProvedUpgraded(const DataFile& file);

// A line for each data file that has no .new and no temporary file, is no whole number of v4.7a
// records, and would be converted by the release that upgraded every file proved upgraded:
// "users.dat fits only v4.4a beside upgraded files: put users.new beside it and run quelbra
// --from=4.4a". None where no file is proved upgraded. Records are read only where such a file
// is found.
[[nodiscard]] std::vector<std::string> LeftBehindFiles();

}  // namespace quelbra
