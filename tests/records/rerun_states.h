// The states of one data file D, its backup B and its temporary file T that the rerun rules
// judge, told by labels: what each file holds in terms of the original's upgrade. The few facts
// that make the enumeration (step k's whole result, a shorter start, whole records) follow from
// the labels; the bytes come from the conversion oracle, and a test checks the facts against them.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <vector>

#include "support/conversion_oracle.h"

namespace quelbra::test {

// Spells (one step) and users (two steps). Stage k is the input of step k; the last stage is
// v4.7a.
struct FileKind {
  std::string stem;
  std::vector<Conversion> steps;
  std::vector<std::string> releases;  // of each stage
  unsigned seed;

  int Last() const { return static_cast<int>(steps.size()); }
  int RecordLength(int stage) const {
    return stage == 0 ? OldRecordLength(steps[0])
                      : NewRecordLength(steps[static_cast<std::size_t>(stage) - 1]);
  }
  std::string Named(const char* extension) const { return stem + extension; }
  // The steps that release 1 to 4 converts, in order.
  std::vector<int> Checks(int release) const;
};

const std::vector<FileKind>& FileKinds();

enum class Kind {
  Absent,
  Empty,
  Records,         // of the original's records, or of a foreign file's
  StrayBackup,     // a backup that is no record file of any release
  StrayTemporary,  // under the temporary name: nothing that a run of ours writes
  Shipped,         // the new release's file, as a .new file ships it
};
enum class Base { Ours, Foreign };  // the original (4 records), or another file of whole v4.4a records (3)
// How a file stands to a stage's whole result.
enum class Shape {
  Whole,      // the stage's whole result (stage 0: the original itself)
  Grown,      // the same with one more record
  Shortened,  // the same without its last record
  Part,       // its first record and a half, as a cut-off write leaves it
  Torn,       // its length, but its second record zeros, as a power cut before a flush leaves it
  Scarred,    // what the next step makes of a torn file
};

struct Content {
  Kind kind = Kind::Absent;
  Base base = Base::Ours;
  Shape shape = Shape::Whole;
  int stage = 0;

  auto operator<=>(const Content&) const = default;
};

inline Content Of(Kind kind) { return {kind}; }
inline Content Records(Shape shape, int stage, Base base = Base::Ours) {
  return {Kind::Records, base, shape, stage};
}

// "W1": the whole result of stage 1; "G", "S", "P", "T", "X" the other shapes; "F" a foreign
// file's; "-" absent, "0" empty, "stray", "alien", "shipped".
std::string NameOf(const Content& content);

std::string BytesOf(const FileKind& kind, const Content& content);

// The facts of the enumeration, on the labels.
// Step k's whole result from x, where x is whole records of step k's old layout.
std::optional<Content> StepOf(const FileKind& kind, int step, const Content& x);
// a is a shorter start of r (the empty file starts every file but the empty one).
bool ProperPrefix(const Content& a, const Content& r);
// Whole records of the stage's layout (the empty file is none of them, and whole).
bool WholeRecordsOf(const FileKind& kind, const Content& a, int stage);
// Not empty, and whole records of some release's layout.
bool HoldsWholeRecords(const FileKind& kind, const Content& a);

}  // namespace quelbra::test
