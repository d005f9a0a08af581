// The backup-and-rewrite procedure that every conversion follows.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/directory.h"
#include "platform/file.h"
#include "records/data_file.h"

namespace quelbra {

// Rewrites the data file by one of its steps, record r of the new file made from record r of the
// old one, and keeps the previous file as the backup. A data file's name always holds a complete
// file: the records are written under the temporary name and flushed, then put in its place.
// Every name is checked, and the records counted (overflow above 32,767), before the first
// change. The first step of a file deletes the old backup before it writes, so that the space
// needed is the data file and its conversion; a later step deletes it only once its own result is
// on the disk, as that backup is what proves the data file to be at the step's old layout. The
// file put in place must be the file converted: where another program saved the data file
// meanwhile, the run stops with 58 before any change, the temporary file deleted and the old
// backup kept (see ReplaceFile).
// Gives the change of owner where the system refused the new file the previous file's owner.
[[nodiscard]] std::optional<OwnerChange> ConversionFrame(Directory& directory, const DataFile& file,
                                                         std::size_t step);

// The step made again from the backup, where an interrupted run left only part of its result
// under the data name: the result is written under the temporary name and takes the data file's
// place; the backup stays as it is. Where the data file is no longer the one judged (`dataJudged`,
// UpgradeFacts), the temporary file is deleted and the run stops with 58 before any change.
[[nodiscard]] std::optional<OwnerChange> RedoFromBackup(Directory& directory, const DataFile& file,
                                                        std::size_t step, const FileIdentity& dataJudged);

}  // namespace quelbra
