/*
 * Turns the labels of file states into names and bytes, and answers questions about them from the
 * labels alone. BytesOf builds a file from seeded patterns and sends it through the conversion
 * steps, while StepOf, ProperPrefix and WholeRecordsOf never look at bytes. The two sides must
 * agree, so a change to a shape has to be made in both.
 */
#include "records/rerun_states.h"

#include <stdexcept>

#include "support/temp_dir.h"

namespace quelbra::test {

namespace {

// The differing counts also give the original and the foreign file different lengths. Both have a
// second record, which the torn shape needs.
constexpr int kRecords = 4;
constexpr int kForeignRecords = 3;

// The prefixes of a stage's result, shortest first; the others are no prefix of anything.
int PrefixRank(const Content& a) {
  if (a.kind != Kind::Records) return 0;
  switch (a.shape) {
    case Shape::Part:
      return 1;
    case Shape::Shortened:
      return 2;
    case Shape::Whole:
      return 3;
    case Shape::Grown:
      return 4;
    default:
      return 0;
  }
}

// Ranks can be compared only between files made from the same records and at the same stage.
bool SameLine(const Content& a, const Content& b) {
  return a.kind == Kind::Records && b.kind == Kind::Records && a.base == b.base && a.stage == b.stage;
}

// Runs the steps from "from" up to but not including "to"; where the two are equal the bytes come
// back unchanged.
std::string Chain(const FileKind& kind, std::string bytes, int from, int to) {
  for (int step = from; step < to; ++step) bytes = Convert(kind.steps[static_cast<std::size_t>(step)], bytes);
  return bytes;
}

}  // namespace

std::vector<int> FileKind::Checks(int release) const {
  // Release 1 converts every step; release 2 the steps from v4.5a; 3 and 4 none.
  std::vector<int> checks;
  // For users, release 2 yields only step 1, whose input is v4.5a; spells has no such stage and
  // yields an empty list.
  for (int step = 0; step < Last(); ++step) {
    if (release == 1 || (release == 2 && releases[static_cast<std::size_t>(step)] == "v4.5a")) {
      checks.push_back(step);
    }
  }
  return checks;
}

const std::vector<FileKind>& FileKinds() {
  // Built once and kept, so references and addresses of its elements stay valid for the whole run.
  static const std::vector<FileKind> kinds = {
      {"spells", {Conversion::Spells}, {"v4.4a", "v4.7a"}, 11},
      {"users", {Conversion::UsersV44ToV45, Conversion::UsersV45ToV47}, {"v4.4a", "v4.5a", "v4.7a"}, 21},
  };
  return kinds;
}

std::string NameOf(const Content& content) {
  switch (content.kind) {
    case Kind::Absent:
      return "-";
    case Kind::Empty:
      return "0";
    case Kind::StrayBackup:
      return "stray";
    case Kind::StrayTemporary:
      return "alien";
    case Kind::Shipped:
      return "shipped";
    case Kind::Records:
      break;
  }
  // Indexed by the value of Shape, so the letters must keep the order of its enumerators. A
  // foreign torn file of stage 1 becomes "FT1".
  static const char kShapes[] = "WGSPTX";
  std::string name = content.base == Base::Foreign ? "F" : "";
  name += kShapes[static_cast<int>(content.shape)];
  return name + std::to_string(content.stage);
}

std::string BytesOf(const FileKind& kind, const Content& content) {
  const auto length = [&](int stage) { return static_cast<std::size_t>(kind.RecordLength(stage)); };
  switch (content.kind) {
    case Kind::Absent:
      throw std::logic_error("an absent file has no bytes");
    case Kind::Empty:
      return "";
    case Kind::StrayBackup:
      return PatternBytes(1000, kind.seed + 5);
    case Kind::StrayTemporary:
      return "not ours";
    case Kind::Shipped:
      return PatternBytes(2 * length(kind.Last()), kind.seed + 6);
    case Kind::Records:
      break;
  }
  const bool foreign = content.base == Base::Foreign;
  // The seed offsets keep the patterns apart: 0 for the original, 1 for the foreign file, 2 for
  // the added record, 5 and 6 for the stray backup and the shipped file.
  std::string original =
      PatternBytes((foreign ? kForeignRecords : kRecords) * length(0), kind.seed + foreign);
  const int stage = content.stage;
  switch (content.shape) {
    case Shape::Whole:
      return Chain(kind, original, 0, stage);
    case Shape::Grown:
      return Chain(kind, original + PatternBytes(length(0), kind.seed + 2), 0, stage);
    case Shape::Shortened:
      // Here a record is taken off before the conversion, whereas a part is cut from the converted
      // bytes and so ends inside a record.
      return Chain(kind, original.substr(0, original.size() - length(0)), 0, stage);
    case Shape::Part:
      return Chain(kind, original, 0, stage).substr(0, length(stage) * 3 / 2);
    case Shape::Torn: {
      std::string bytes = Chain(kind, original, 0, stage);
      std::fill_n(bytes.begin() + static_cast<long>(length(stage)), length(stage), '\0');
      return bytes;
    }
    case Shape::Scarred:
      // Only a torn result of the first step has a step after it.
      return Chain(kind, BytesOf(kind, Records(Shape::Torn, 1, content.base)), 1, stage);
  }
  throw std::logic_error("unknown shape");
}

std::optional<Content> StepOf(const FileKind& kind, int step, const Content& x) {
  if (step >= kind.Last()) return std::nullopt;
  if (x.kind == Kind::Empty) return x;
  if (x.kind != Kind::Records || x.stage != step || x.shape == Shape::Part) return std::nullopt;
  Content result = x;
  result.stage = step + 1;
  // The zeroed record has now been converted as if it were data: step 1 turns "T1" into "X2".
  if (x.shape == Shape::Torn) result.shape = Shape::Scarred;
  return result;
}

bool ProperPrefix(const Content& a, const Content& r) {
  if (r.kind == Kind::Absent || r.kind == Kind::Empty || a.kind == Kind::Absent) return false;
  if (a.kind == Kind::Empty) return true;
  // "P1" starts "W1" because 1 < 3. A torn file has rank 0 and starts nothing, though it is as
  // long as the whole result.
  return SameLine(a, r) && PrefixRank(a) > 0 && PrefixRank(a) < PrefixRank(r);
}

bool WholeRecordsOf(const FileKind& kind, const Content& a, int stage) {
  switch (a.kind) {
    case Kind::Empty:
      return true;
    case Kind::Shipped:
      return stage == kind.Last();
    case Kind::Records:
      return a.stage == stage && a.shape != Shape::Part;
    default:
      return false;
  }
}

bool HoldsWholeRecords(const FileKind& kind, const Content& a) {
  // The empty file counts as whole at each stage, so it has to be ruled out before the loop.
  if (a.kind == Kind::Empty) return false;
  for (int stage = 0; stage <= kind.Last(); ++stage) {
    if (WholeRecordsOf(kind, a, stage)) return true;
  }
  return false;
}

}  // namespace quelbra::test
