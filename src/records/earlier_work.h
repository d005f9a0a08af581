// What earlier runs left of a data file's upgrade, told from the files themselves: the data file
// D, its backup B and the temporary file T. The run keeps no state of its own, so these decide
// whether a conversion is to be made, finished, made again from the backup, or left alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "records/data_file.h"

namespace quelbra {

// How a file stands to what a step makes of another.
enum class Likeness {
  Equal,         // the step's whole result
  ProperPrefix,  // a shorter start of it (the empty file is the start of every result)
  Other,
};
// Streams the source through the step against the candidate, record by record, after a look at
// the lengths. The source must be whole records of the step's old layout. Where
// `zerosMayStandIn`, a zero byte of the candidate matches any byte: a power cut can leave ranges
// of a flushed file that never reached the disk as zeros.
Likeness CompareWithStep(std::string_view sourceName, const ConversionStep& step,
                         std::string_view candidateName, bool zerosMayStandIn = false);

// Whether the two files hold the same bytes.
bool SameContent(std::string_view a, std::string_view b);

// What a check of the dispatch is to do with a data file that this run has not yet converted.
struct CheckVerdict {
  enum class Kind {
    Convert,  // as ever: the size test, then the frame
    Already,  // the step is done: D is the backup's conversion
    Redo,     // D holds only part of this step's result from B, written by an interrupted run
    Keep,     // D and B stay as they are, for this check and the file's later ones
  };
  Kind kind = Kind::Convert;
  std::string reason;  // with Keep: why, for the plan
  std::string advice;  // with Keep: the line for standard error
};
CheckVerdict JudgeCheck(const DataFile& file, std::size_t step);

// What an interrupted conversion left under the temporary name.
struct Leftover {
  enum class Kind {
    None,        // no temporary file
    PutInPlace,  // T is the whole result of `step`: it takes the data file's place
    Discard,     // T is D or B again, or part of a result that can be made again
    Foreign,     // nothing that a run of ours leaves: not ours to delete (58)
  };
  Kind kind = Kind::None;
  std::size_t step = 0;
};
Leftover JudgeTemporaryFile(const DataFile& file);

// Puts the temporary file in place, or removes it.
void FinishLeftover(const DataFile& file, const Leftover& leftover);

}  // namespace quelbra
