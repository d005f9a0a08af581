// Data files left in an older layout without the .new that would have a run convert them: beside
// the ones that a run upgraded (the .new removed by hand), or all of them (a run of a release
// that converts none of them deleted the .new files).
#pragma once

#include <string>
#include <vector>

#include "platform/directory.h"
#include "records/data_file.h"

namespace quelbra {

// Whether the data file is its backup's whole conversion to v4.7a. Only what the runner may read
// is read: a file that it may not read is not proved.
[[nodiscard]] bool ProvedUpgraded(Directory& directory, const DataFile& file);

// A line for each data file that has no .new and no temporary file, is no whole number of v4.7a
// records, and would be converted by the release that upgraded every file proved upgraded:
// "users.dat fits only v4.4a beside upgraded files: put users.new beside it and run quelbra
// --from=4.4a". Where no file is proved upgraded and there is no .new at all, one line where
// every data file there fits only older releases: "every data file fits only v4.4a: ship the
// .new files of v4.7a again and run quelbra --from=4.4a". Records are read only where such a
// file is found.
[[nodiscard]] std::vector<std::string> LeftBehindFiles(Directory& directory);

}  // namespace quelbra
