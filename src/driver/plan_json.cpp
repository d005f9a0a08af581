/*
 * Builds the one line of JSON that describes a plan to programs. Plan::Object fills an ordered
 * object section by section from the plan's state, so the order of the assignments is the order of
 * the keys, and JsonLine serialises the result. File names pass through JsonName and wording
 * through JsonText on the way, because the serialiser throws on a string that is no UTF-8. A
 * top-level section without state behind it is null, not left out. Enum values are spelled from
 * constant tables, which Keywords hands out as well.
 */
#include "driver/plan_json.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "convert/data_files.h"
#include "driver/plan.h"
#include "driver/releases.h"
#include "platform/console.h"
#include "platform/directory.h"
#include "platform/enum_rows.h"
#include "platform/error_numbers.h"
#include "platform/name_taken.h"
#include "platform/process.h"
#include "platform/utf8.h"
#include "records/earlier_work.h"

namespace quelbra {

nlohmann::ordered_json JsonName(std::string_view name) {
  if (IsUtf8(name)) return std::string(name);
  nlohmann::ordered_json bytes = nlohmann::ordered_json::array();
  // The cast keeps bytes above 127 positive where char is signed: the name 61 FF (hex) becomes
  // [97, 255], not [97, -1].
  for (const char byte : name) bytes.push_back(static_cast<unsigned char>(byte));
  return bytes;
}

std::string JsonLine(const nlohmann::ordered_json& object) {
  // An indent of -1 adds no line breaks, and those inside strings are escaped, so the result stays
  // on one line.
  return object.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::strict);
}

namespace {

using Json = nlohmann::ordered_json;

// A text of the plan as the plan shows it, its control bytes drawn as glyphs, so that no text
// drives a terminal; where a name in it is no UTF-8, that name's stray bytes as \xNN.
Json JsonText(std::string_view text) {
  // The glyphs are drawn first and the UTF-8 test is made on their result, since that is the
  // string handed to the serialiser.
  const std::string shown = ConsoleGlyphs(text);
  return IsUtf8(shown) ? shown : EscapedText(shown);
}

// Null keeps an unknown number apart from a real 0. Both arms are made Json explicitly, as the
// conditional needs one common type.
template <class Value>
Json OrNull(const std::optional<Value>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// One row of a keyword table. The keyword is a view of a string literal, so views taken from the
// tables stay valid as long as the program runs.
template <class Enum>
struct KeywordRow {
  Enum value;
  std::string_view keyword;
};

constexpr std::array<KeywordRow<RunLineKind>, 6> kLineKinds = {{
    {RunLineKind::Install, "install"},
    {RunLineKind::Convert, "convert"},
    {RunLineKind::Already, "already"},
    {RunLineKind::Owner, "owner"},
    {RunLineKind::Notice, "notice"},
    {RunLineKind::End, "end"},
}};
// The last enumerator is named by hand here and in the assertions below, so a value added after it
// needs both a row and a new last value in the assertion.
static_assert(RowPerValue(kLineKinds, RunLineKind::End), "a row for each value, in its order");

constexpr std::array<KeywordRow<PlanOperation::Kind>, 6> kOperationKinds = {{
    {PlanOperation::Kind::Delete, "delete"},
    {PlanOperation::Kind::Rename, "rename"},
    {PlanOperation::Kind::Create, "create"},
    {PlanOperation::Kind::Write, "write"},
    {PlanOperation::Kind::Replace, "replace"},
    {PlanOperation::Kind::Keep, "keep"},
}};
static_assert(RowPerValue(kOperationKinds, PlanOperation::Kind::Keep), "a row for each value, in its order");

constexpr std::array<KeywordRow<PlanStop::Kind>, 11> kStopKinds = {{
    {PlanStop::Kind::Lock, "lock"},
    {PlanStop::Kind::HeldFile, "held-file"},
    {PlanStop::Kind::Refusal, "refusal"},
    {PlanStop::Kind::Names, "names"},
    {PlanStop::Kind::Directory, "directory"},
    {PlanStop::Kind::ReadOnlyFile, "read-only-file"},
    {PlanStop::Kind::RecordLimit, "record-limit"},
    {PlanStop::Kind::ReadOnlyVolume, "read-only-volume"},
    {PlanStop::Kind::FileSizeLimit, "file-size-limit"},
    {PlanStop::Kind::DiskFull, "disk-full"},
    {PlanStop::Kind::Failure, "failure"},
}};
static_assert(RowPerValue(kStopKinds, PlanStop::Kind::Failure), "a row for each value, in its order");

// As the operations name them: a removal is a delete.
constexpr std::array<KeywordRow<FileOperation>, 8> kFileOperations = {{
    {FileOperation::Search, "search"},
    {FileOperation::Open, "open"},
    {FileOperation::Create, "create"},
    {FileOperation::Read, "read"},
    {FileOperation::Write, "write"},
    {FileOperation::Rename, "rename"},
    {FileOperation::Remove, "delete"},
    {FileOperation::Inspect, "inspect"},
}};
static_assert(RowPerValue(kFileOperations, FileOperation::Inspect), "a row for each value, in its order");

// Needs a value that has a row, which the assertions above establish for the enumerators.
template <std::size_t N, class Enum>
std::string_view KeywordOf(const std::array<KeywordRow<Enum>, N>& rows, Enum value) {
  return RowWithValue(rows, value).keyword;
}

// The keywords come out in table order, which the assertions tie to the order of the enum.
template <std::size_t N, class Enum>
std::vector<std::string_view> KeywordsOf(const std::array<KeywordRow<Enum>, N>& rows) {
  std::vector<std::string_view> keywords;
  for (const KeywordRow<Enum>& row : rows) keywords.push_back(row.keyword);
  return keywords;
}

// Releases as `release` spells them: "4.4a", not the "v4.4a" of the plan's lines.
Json Releases(const std::vector<std::string_view>& names) {
  // Made an array at once, so that no releases give [] and not null.
  Json releases = Json::array();
  for (std::string_view name : names) {
    // Shortens only the loop's own copy of the view. "v4.7a" becomes "4.7a", although the release
    // table has no option of that spelling.
    if (name.starts_with('v')) name.remove_prefix(1);
    releases.push_back(name);
  }
  return releases;
}

// What takes a name that the run needs for a file, where no file has it.
Json TakenBy(const Directory& directory, std::string_view name) {
  const auto other = directory.EntryTaking(name);
  if (!other) return nullptr;
  return WordsOf(NameTakerOf(*other)).keyword;
}

// Describes one name in the directory. An existing file has its stored name, length and fits, and
// a null taken_by; a missing one has null for the first two, no fits, and whatever takes its name.
// An empty file therefore differs from a missing one: its length is 0 and its fits list every
// layout.
Json FileObject(const Directory& directory, const DataFile& file, std::string_view name) {
  const auto entry = directory.FileEntry(name);
  Json object;
  object["name"] = JsonName(name);
  object["stored"] = entry ? JsonName(entry->name) : Json(nullptr);
  object["length"] = entry ? Json(entry->length) : Json(nullptr);
  Json fits = Json::array();
  if (entry) {
    for (const LayoutFit& fit : FitsOf(file, entry->length)) {
      Json one;
      one["releases"] = Releases(fit.releases);
      one["records"] = fit.records;
      fits.push_back(std::move(one));
    }
  }
  object["fits"] = std::move(fits);
  object["taken_by"] = entry ? Json(nullptr) : TakenBy(directory, name);
  return object;
}

// One object for each data file, with its backup and temporary file nested in it.
Json FilesObject(const Directory& directory) {
  Json files = Json::array();
  for (const DataFile* file : DataFiles()) {
    Json data = FileObject(directory, *file, file->name);
    data["backup"] = FileObject(directory, *file, file->backupName);
    // Unlike the backup, which is an object even when missing, an absent temporary file is plain
    // null, so nothing is told here of what may take its name.
    data["temporary"] = directory.FileEntry(file->temporaryName)
                            ? FileObject(directory, *file, file->temporaryName)
                            : Json(nullptr);
    files.push_back(std::move(data));
  }
  return files;
}

// Which keys follow kind and name depends on the kind: a delete has no more, a rename adds
// new_name, and a replace adds new_name and backup. A reader has to look at kind first.
Json OperationObject(const PlanOperation& operation) {
  using Kind = PlanOperation::Kind;
  Json object;
  object["kind"] = KeywordOf(kOperationKinds, operation.kind);
  object["name"] = JsonName(operation.name);
  if (operation.kind == Kind::Rename || operation.kind == Kind::Replace)
    object["new_name"] = JsonName(operation.newName);
  // The key is there for both kinds even when the size is unknown; its value is then null.
  if (operation.kind == Kind::Create || operation.kind == Kind::Write)
    object["bytes"] = OrNull(operation.bytes);
  if (operation.kind == Kind::Keep) {
    object["reason"] = operation.keyword;
    object["text"] = JsonText(operation.reason);
  }
  // A replace carries the backup key unconditionally, a keep only where a backup is named.
  if (operation.kind == Kind::Replace || (operation.kind == Kind::Keep && !operation.backupName.empty())) {
    object["backup"] = JsonName(operation.backupName);
  }
  return object;
}

}  // namespace

JsonKeywords Keywords() {
  // The order must be that of the members of JsonKeywords: all four have the same type, so two
  // lists swapped here would still compile.
  return {KeywordsOf(kStopKinds), KeywordsOf(kFileOperations), KeywordsOf(kLineKinds),
          KeywordsOf(kOperationKinds)};
}

std::string Plan::Object(ExitStatus status) const {
  Json object;
  object["format"] = 2;
  object["version"] = QUELBRA_VERSION;
  Json directory;
  directory["given"] = JsonName(givenDirectory_);
  // Directories are entered one after another, so after a failed entry the current directory may
  // be an earlier one; a stop of that kind reports null instead.
  const auto resolved = stop_ && stop_->kind == PlanStop::Kind::Directory ? std::nullopt : CurrentDirectory();
  directory["resolved"] = resolved ? JsonName(*resolved) : Json(nullptr);
  object["directory"] = std::move(directory);
  object["release"] = from_ != nullptr ? Json(from_->option) : Json(nullptr);
  object["files"] = read_ != nullptr ? FilesObject(*read_) : Json(nullptr);
  // A run is played only in a directory that was read.
  const bool played = from_ != nullptr && read_ != nullptr;
  if (played) {
    // An empty array means a played run without verdicts; null, below, means that no run was
    // played.
    Json verdicts = Json::array();
    for (const PlanVerdict& verdict : verdicts_) {
      Json one;
      one["file"] = JsonName(verdict.file);
      // Steps are counted from 0 in the code and from 1 in the object: v4.5a's users file starts
      // at step index 1, shown as 2.
      one["step"] = verdict.step + 1;
      one["row"] = RowOf(verdict.reason);
      one["reason"] = ReasonKeywordOf(verdict.reason);
      verdicts.push_back(std::move(one));
    }
    object["verdicts"] = std::move(verdicts);
  } else {
    object["verdicts"] = nullptr;
  }
  if (read_ != nullptr) {
    Json advice;
    std::vector<std::string_view> releases;
    // Qualified to reach the release table; the unqualified call below is the helper that spells
    // names.
    for (const Release& release : quelbra::Releases()) {
      // The set can hold the new install, as one made by ReleaseSet::All does, so releases without
      // data files are dropped here.
      if (fitEveryFile_.Has(release) && release.hasDataFiles) releases.push_back(release.name);
    }
    advice["releases"] = Releases(releases);
    advice["lines"] = Json::array();
    for (const std::string& line : advice_) advice["lines"].push_back(JsonText(line));
    advice["hints"] = Json::array();
    for (const std::string& hint : hints_) advice["hints"].push_back(JsonText(hint));
    object["advice"] = std::move(advice);
  } else {
    object["advice"] = nullptr;
  }
  if (played) {
    Json run = Json::array();
    for (const PlanLine& line : run_) {
      Json one;
      // A line without a kind only groups operations: it has the kind "operations", which is in no
      // keyword table, and a null text.
      one["kind"] = line.kind ? Json(KeywordOf(kLineKinds, *line.kind)) : Json("operations");
      one["text"] = line.kind ? JsonText(line.text) : Json(nullptr);
      Json operations = Json::array();
      for (const PlanOperation& operation : line.operations) operations.push_back(OperationObject(operation));
      one["operations"] = std::move(operations);
      run.push_back(std::move(one));
    }
    object["run"] = std::move(run);
  } else {
    object["run"] = nullptr;
  }
  Json room;
  // Where the room was not measured, an empty VolumeRoom stands in, so that the keys below are
  // still written, with nulls.
  const VolumeRoom counted = roomAtStart_.value_or(VolumeRoom{});
  room["free_bytes"] = counted.space ? Json(counted.space->bytes) : Json(nullptr);
  room["unit"] = counted.space ? Json(counted.space->unit) : Json(nullptr);
  room["free_inodes"] = OrNull(counted.fileEntries);
  room["file_size_limit"] = OrNull(counted.fileSizeLimit);
  // Present only when a file was found not to fit: its name, the length it needs and what was
  // free.
  if (noRoom_) {
    Json shortOf;
    shortOf["name"] = JsonName(noRoom_->name);
    shortOf["needs"] = noRoom_->length;
    shortOf["free"] = noRoom_->free;
    room["short"] = std::move(shortOf);
  } else {
    room["short"] = nullptr;
  }
  object["room"] = std::move(room);
  if (stop_) {
    Json stop;
    stop["kind"] = KeywordOf(kStopKinds, stop_->kind);
    stop["status"] = stop_->status.Value();
    // Null where the status carries no error number.
    stop["error"] = stop_->status.Error() ? Json(static_cast<int>(*stop_->status.Error())) : Json(nullptr);
    stop["operation"] =
        stop_->operation ? Json(KeywordOf(kFileOperations, *stop_->operation)) : Json(nullptr);
    Json files = Json::array();
    for (const std::string& name : stop_->files) files.push_back(JsonName(name));
    stop["files"] = std::move(files);
    stop["cause"] = CauseKeyword(stop_->cause);
    stop["line"] = JsonText(stop_->line);
    object["stop"] = std::move(stop);
  } else {
    object["stop"] = nullptr;
  }
  // Comes from the caller, not from the stop, so it is written for a plan that nothing stopped
  // too.
  object["status"] = status.Value();
  return JsonLine(object);
}

}  // namespace quelbra
