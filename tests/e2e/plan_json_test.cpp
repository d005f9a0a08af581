// quelbra --plan --json: the object, read back as text, is the text plan byte for byte, on the
// generated directories for every release and none; its status is the plan's, the run's and the
// process's; names that are no plain text come back as their exact bytes; on a terminal standard
// output is the object alone. Every object made is checked against the schema at the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "e2e/random_directories.h"
#include "support/conversion_oracle.h"

namespace quelbra::test {
namespace {

using Json = nlohmann::json;

constexpr int kShards = 4;
constexpr int kDirectoriesPerShard = 8;
constexpr std::array<const char*, 5> kChoices = {"", "4.4a", "4.5a", "4.6a", "new"};

std::string LowerAscii(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

// A name of the object: a string where it is UTF-8, else the array of its bytes.
std::string NameBytes(const Json& name) {
  if (name.is_string()) return name.get<std::string>();
  std::string bytes;
  for (const Json& byte : name) bytes += static_cast<char>(byte.get<int>());
  return bytes;
}

std::string WithCommas(std::uint64_t number) {
  const std::string digits = std::to_string(number);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string Counted(std::uint64_t count, const char* one) {
  return WithCommas(count) + " " + one + (count == 1 ? "" : "s");
}

// Releases as the plan's lines name them: "4.4a" is "v4.4a".
std::string AlternativeReleases(const Json& releases) {
  std::string text;
  for (std::size_t i = 0; i < releases.size(); ++i) {
    if (i > 0) text += i + 1 == releases.size() ? " or " : ", ";
    text += "v" + releases[i].get<std::string>();
  }
  return text;
}

std::string FileLine(const Json& file) {
  const std::string name = NameBytes(file.at("name"));
  std::string text = "  " + name + std::string(name.size() < 14 ? 14 - name.size() : 1, ' ');
  if (file.at("stored").is_null()) {
    static const std::map<std::string, std::string> kTakers = {
        {"directory", "a directory"}, {"special", "a link or special file"}, {"file", "another file"}};
    return text + (file.at("taken_by").is_null()
                       ? "absent"
                       : "absent: " + kTakers.at(file.at("taken_by").get<std::string>()) + " has this name");
  }
  const auto length = file.at("length").get<std::uint64_t>();
  if (length == 0) {
    text += "empty: whole for every release";
  } else {
    std::string fits;
    for (const Json& fit : file.at("fits")) {
      fits += (fits.empty() ? "" : "; ") + Counted(fit.at("records").get<std::uint64_t>(), "record") +
              " of " + AlternativeReleases(fit.at("releases"));
    }
    text +=
        Counted(length, "byte") + ": " + (fits.empty() ? "no whole number of records of any release" : fits);
  }
  const std::string stored = NameBytes(file.at("stored"));
  return text + (stored == LowerAscii(stored) ? "" : " (stored as " + stored + ")");
}

std::string OperationLine(const Json& operation) {
  const auto kind = operation.at("kind").get<std::string>();
  const std::string name = NameBytes(operation.at("name"));
  const auto bytes = [&] {
    return operation.at("bytes").is_null()
               ? ""
               : ", " + Counted(operation.at("bytes").get<std::uint64_t>(), "byte");
  };
  if (kind == "delete") return "delete " + name;
  if (kind == "rename") return "rename " + name + " to " + NameBytes(operation.at("new_name"));
  if (kind == "create" || kind == "write") return kind + " " + name + bytes();
  if (kind == "replace") {
    return "replace " + name + " with " + NameBytes(operation.at("new_name")) +
           ", keeping the previous file as " + NameBytes(operation.at("backup"));
  }
  EXPECT_EQ(kind, "keep");
  return "keep " + name +
         (operation.contains("backup") ? " and " + NameBytes(operation.at("backup")) + " as they are: "
                                       : " as it is: ") +
         operation.at("text").get<std::string>();
}

// The object as the text plan shows it on standard output.
std::string AsText(const Json& object) {
  std::string text;
  const auto put = [&](const std::string& line) { text += line + "\n"; };
  if (object.at("files").is_null()) return text;
  put("Quelbra for v4.7a:");
  put("Data files:");
  for (const Json& file : object.at("files")) put(FileLine(file));
  put("Backups:");
  for (const Json& file : object.at("files")) put(FileLine(file.at("backup")));
  for (const Json& line : object.at("advice").at("lines")) put(line.get<std::string>());
  const Json& stop = object.at("stop");
  if (!object.at("release").is_null()) {
    put("What quelbra --from=" + object.at("release").get<std::string>() + " would do:");
    for (const Json& line : object.at("run")) {
      const bool beneath = line.at("kind") != "operations";
      if (beneath) put("  " + line.at("text").get<std::string>());
      for (const Json& operation : line.at("operations"))
        put((beneath ? "    " : "  ") + OperationLine(operation));
    }
  } else if (stop.is_null()) {
    put("With --from=R (4.4a, 4.5a, 4.6a or new) the plan shows what a run would do.");
  } else {
    if (stop.at("kind") == "lock") put("Another run of Quelbra is upgrading this directory.");
    if (!stop.at("error").is_null())
      put("Critical error  " + std::to_string(stop.at("status").get<int>()) + " !");
  }
  if (const Json& shortOf = object.at("room").at("short"); !shortOf.is_null()) {
    const auto free = shortOf.at("free").get<std::uint64_t>();
    put(NameBytes(shortOf.at("name")) + " needs " +
        Counted(shortOf.at("needs").get<std::uint64_t>(), "byte") + " more of the disk, where " +
        Counted(free, "byte") + (free == 1 ? " is" : " are") + " free.");
  }
  for (const Json& hint : object.at("advice").at("hints")) put(hint.get<std::string>());
  put("Nothing was changed: this was only a plan.");
  return text;
}

// The JSON Lines of a test, checked against the schema when it ends.
class ObjectsChecked {
 public:
  ~ObjectsChecked() {
    if (count_ == 0) return;
    RunOptions checker;
    checker.binary = QUELBRA_PYTHON3;
    checker.arguments = {PLAN_JSON_CHECKER, (dir_ / "objects.jsonl").string()};
    checker.timeout = std::chrono::seconds(60);
    const RunResult result = RunProgram(dir_.Path(), checker);
    EXPECT_EQ(result.exitStatus, 0) << "the schema's checker: " << result.output << result.errors;
  }

  // The one line of standard output as its object, kept for the checker.
  Json Read(const RunResult& result) {
    const std::string& output = result.output;
    EXPECT_TRUE(output.ends_with('\n') && output.find('\n') == output.size() - 1)
        << "not one line: " << result.Describe();
    std::ofstream(dir_ / "objects.jsonl", std::ios::app | std::ios::binary) << output;
    ++count_;
    Json object = Json::parse(output, nullptr, false);
    EXPECT_TRUE(object.is_object()) << result.Describe();
    if (!object.is_object()) return Json::object();
    EXPECT_EQ(object.at("status"), result.exitStatus) << result.Describe();
    return object;
  }

 private:
  TempDir dir_;
  int count_ = 0;
};

// The temporary files, which the text does not show, as the directory holds them.
void ExpectTemporariesOf(const Json& object, const Listing& directory) {
  for (const Json& file : object.at("files")) {
    const std::string name = NameBytes(file.at("name"));
    const std::string temporary = name.substr(0, name.rfind('.')) + ".tmp";
    const auto found = std::find_if(directory.begin(), directory.end(), [&](const Seen& seen) {
      return seen.kind == 'f' && LowerAscii(seen.name) == temporary;
    });
    if (found == directory.end()) {
      EXPECT_TRUE(file.at("temporary").is_null()) << temporary << ": " << file.at("temporary");
      continue;
    }
    ASSERT_TRUE(file.at("temporary").is_object()) << temporary;
    EXPECT_EQ(NameBytes(file.at("temporary").at("name")), temporary);
    EXPECT_EQ(NameBytes(file.at("temporary").at("stored")), found->name);
    EXPECT_EQ(file.at("temporary").at("length"), found->length) << temporary;
  }
}

// The file that a name is of: its stem before the first dot, in lower case.
std::string StemOf(const std::string& name) { return LowerAscii(name.substr(0, name.find('.'))); }

// The object says only what is so: each line's operations are those of the file that it names,
// and a file that the release chosen converts nothing of has only the verdicts that decide what
// the run does to it whatever the release.
void ExpectOnlyWhatIsSo(const Json& object) {
  if (object.at("run").is_null()) return;
  const std::string release = object.at("release").get<std::string>();
  const std::set<std::string> converted =
      release == "4.4a"
          ? std::set<std::string>{"spells", "monsters", "nonplyrs", "treasure", "rooms", "users"}
      : release == "4.5a" ? std::set<std::string>{"rooms", "users"}
                          : std::set<std::string>{};
  // The temporary file's rules, a backup kept where its data file is absent, and the rules that
  // keep a file beside its backup whatever the release.
  const std::set<int> anyRelease = {1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 16, 17, 19};
  for (const Json& verdict : object.at("verdicts")) {
    if (converted.contains(StemOf(NameBytes(verdict.at("file"))))) continue;
    EXPECT_TRUE(anyRelease.contains(verdict.at("row").get<int>())) << "--from=" << release << ": " << verdict;
  }
  for (const Json& line : object.at("run")) {
    std::set<std::string> files;
    for (const Json& operation : line.at("operations")) {
      for (const char* key : {"name", "new_name", "backup"}) {
        if (operation.contains(key)) files.insert(StemOf(NameBytes(operation.at(key))));
      }
    }
    EXPECT_LE(files.size(), 1U) << "operations of several files under one line: " << line;
    if (files.empty() || line.at("kind") == "operations") continue;
    // The file that the line names: its first word with a dot.
    const std::string text = line.at("text").get<std::string>();
    std::size_t start = 0;
    std::string named;
    while (start < text.size() && named.empty()) {
      const std::size_t end = std::min(text.find(' ', start), text.size());
      const std::string word = text.substr(start, end - start);
      if (word.find('.') != std::string::npos) named = word;
      start = end + 1;
    }
    EXPECT_EQ(*files.begin(), StemOf(named)) << "operations of another file under the line: " << line;
  }
}

std::vector<std::string> PlanArguments(const std::string& choice, bool json) {
  std::vector<std::string> arguments = {"--plan"};
  if (!choice.empty()) arguments.push_back("--from=" + choice);
  if (json) arguments.push_back("--json");
  return arguments;
}

// The JSON plan against the text plan of the same arguments, in the same directory.
Json ExpectTheTextPlan(ObjectsChecked& objects, const RunResult& json, const RunResult& text,
                       const Listing& directory) {
  EXPECT_FALSE(json.timedOut || text.timedOut);
  const Json object = objects.Read(json);
  if (object.empty()) return object;
  EXPECT_EQ(AsText(object), text.output) << "the object: " << object.dump(2);
  EXPECT_EQ(json.errors, text.errors);
  EXPECT_EQ(json.exitStatus, text.exitStatus);
  ExpectTemporariesOf(object, directory);
  ExpectOnlyWhatIsSo(object);
  return object;
}

class JsonPlans : public ::testing::TestWithParam<int> {};

TEST_P(JsonPlans, ReadAsTextAreThePlanAndEndAsTheRun) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "wine shows no symbolic link as a link, nor two names in one";
  int first = GetParam() * kDirectoriesPerShard;
  int last = first + kDirectoriesPerShard - 1;
  if (const std::string only = EnvironmentOr("QUELBRA_TEST_PLAN_SEED", ""); !only.empty()) {
    const int seed = std::stoi(only);
    const int home = seed >= 0 && seed < kShards * kDirectoriesPerShard ? seed / kDirectoriesPerShard : 0;
    if (home != GetParam()) GTEST_SKIP() << "QUELBRA_TEST_PLAN_SEED names another directory";
    first = last = seed;
  }
  ObjectsChecked objects;
  std::set<std::string> skipped;
  for (int seed = first; seed <= last && !HasFailure(); ++seed) {
    const Generated generated = Generator(static_cast<unsigned>(seed)).Generate();
    // The text plan of the release chosen is the played plan itself.
    std::vector<std::vector<std::string>> plans;
    for (const std::string choice : kChoices) {
      plans.push_back(PlanArguments(choice, true));
      if (choice != generated.release) plans.push_back(PlanArguments(choice, false));
    }
    const PlayedPlanAndRun played =
        PlayPlanAndRun(generated.setup, generated.release, generated.setting, plans);
    if (played.skipped) {
      skipped.insert(*played.skipped);
      continue;
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + " (QUELBRA_TEST_PLAN_SEED=" + std::to_string(seed) +
                 " replays it), " + Describe(generated.setting) + ", the directory:\n" +
                 Describe(played.before));
    std::size_t next = 0;
    for (const std::string choice : kChoices) {
      SCOPED_TRACE("--from=" + choice);
      const RunResult& json = played.otherPlans.at(next++);
      const RunResult& text = choice == generated.release ? played.plan : played.otherPlans.at(next++);
      const Json object = ExpectTheTextPlan(objects, json, text, played.before);
      if (choice == generated.release && !object.empty()) {
        EXPECT_EQ(object.at("status"), played.run.exitStatus) << played.run.Describe();
      }
    }
  }
  for (const std::string& why : skipped) std::cout << "Some directories were left out: " << why << "\n";
}

INSTANTIATE_TEST_SUITE_P(Seeded, JsonPlans, ::testing::Range(0, kShards), [](const auto& info) {
  const int first = info.param * kDirectoriesPerShard;
  return "seeds_" + std::to_string(first) + "_to_" + std::to_string(first + kDirectoriesPerShard - 1);
});

// What no generated directory has: temporary files (one foreign, one left by a stop, one name
// taken by a directory), and a disk short of room for a conversion.
struct HandMade {
  const char* name;
  DirectorySetup setup;
  Setting setting;
  // Of --from=4.4a: the temporary files present, and whether the room is short.
  std::vector<std::size_t> temporaries;
  bool shortOfRoom;
};

void PrintTo(const HandMade& row, std::ostream* out) { *out << row.name; }

const HandMade kHandMade[] = {
    {"TemporaryFiles",
     {{File("spells.dat", PatternBytes(2 * 258)), File("Spells.tmp", "foreign"),
       File("users.dat", PatternBytes(1106)), File("USERS.TMP", PatternBytes(1112)),
       File("users.bkp", PatternBytes(1104)), File("rooms.dat", PatternBytes(978)),
       quelbra::test::Directory("rooms.tmp")}},
     {},
     {0, 5},
     false},
    // Temporary files are judged before any .new file: each one's operations stay with its file.
    {"TemporaryFileJudgedFirst",
     {{File("spells.tmp", ""), File("spells.dat", PatternBytes(2 * 258)),
       File("spells.new", PatternBytes(48)), File("treasure.dat", PatternBytes(2 * 150)),
       File("treasure.new", PatternBytes(48))}},
     {},
     {0},
     false},
    {"TemporaryFileOfAnAbsentFile",
     {{File("spells.tmp", ""), File("spells.bkp", PatternBytes(2 * 258)),
       File("treasure.dat", PatternBytes(2 * 150)), File("treasure.new", PatternBytes(48)),
       File("help.new", PatternBytes(48))}},
     {},
     {0},
     false},
    {"TemporaryCopies",
     {{File("spells.tmp", PatternBytes(2 * 258)), File("spells.dat", PatternBytes(2 * 258)),
       File("treasure.tmp", PatternBytes(2 * 150)), File("treasure.dat", PatternBytes(2 * 150)),
       File("rooms.dat", PatternBytes(2 * 978)), File("rooms.new", PatternBytes(48))}},
     {},
     {0, 3},
     false},
    // 40 pages of a tmpfs of 60 taken, and 32 more needed once spells.new is deleted.
    {"ShortOfRoom",
     {{File("help.new", PatternBytes(48)), File("spells.new", PatternBytes(48)),
       File("spells.dat", PatternBytes(600 * 258))}},
     {.surroundings = Surroundings::SmallDisk, .diskSize = std::to_string(60 * 4) + "k"},
     {},
     true},
};

class HandMadeDirectories : public ::testing::TestWithParam<HandMade> {};

TEST_P(HandMadeDirectories, ReadAsTextAreThePlan) {
  const HandMade& row = GetParam();
  ObjectsChecked objects;
  std::vector<std::vector<std::string>> plans;
  for (const std::string choice : kChoices) {
    plans.push_back(PlanArguments(choice, true));
    plans.push_back(PlanArguments(choice, false));
  }
  const PlayedPlanAndRun played = PlayPlanAndRun(row.setup, "4.4a", row.setting, plans);
  if (played.skipped) GTEST_SKIP() << *played.skipped;
  for (std::size_t i = 0; i < kChoices.size(); ++i) {
    SCOPED_TRACE(std::string("--from=") + kChoices[i]);
    const Json object = ExpectTheTextPlan(objects, played.otherPlans.at(2 * i),
                                          played.otherPlans.at(2 * i + 1), played.before);
    if (object.empty() || kChoices[i] != std::string("4.4a")) continue;
    std::vector<std::size_t> temporaries;
    for (std::size_t file = 0; file < object.at("files").size(); ++file) {
      if (!object.at("files").at(file).at("temporary").is_null()) temporaries.push_back(file);
    }
    EXPECT_EQ(temporaries, row.temporaries);
    EXPECT_EQ(object.at("room").at("short").is_null(), !row.shortOfRoom) << object.at("room");
    EXPECT_EQ(object.at("status"), played.run.exitStatus) << played.run.Describe();
  }
}

INSTANTIATE_TEST_SUITE_P(Directories, HandMadeDirectories, ::testing::ValuesIn(kHandMade),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether a text holds a control character: below 0x20, DEL, or U+0080 to U+009F.
bool HoldsControls(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return true;
    if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f) return true;
  }
  return false;
}

// A name as given with -C, and whether it is UTF-8.
struct OddName {
  std::string bytes;
  bool utf8;
  bool exists = true;
};

TEST(JsonPlan, GivesEveryNameBackByteForByte) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Windows names are no bytes";
  const OddName names[] = {
      {"game dir \"quoted\" 'single' back\\slash", true},
      {"control \x01 escape \x1b[31m delete \x7f", true},
      {"C1 \xc2\x9b", true},
      {"lone C1 \x9b", false},
      {"not UTF-8 \xff", false},
      {"all: \" \\ \x01\x1b\x7f \xc2\x9b \x9b \xff", false},
      {"absent \x1b \xff", false, false},
      {"absent \xc2\x9b", true, false},
  };
  ObjectsChecked objects;
  TempDir dir;
  const std::filesystem::path resolvedParent = std::filesystem::canonical(dir.Path());
  for (const OddName& name : names) {
    SCOPED_TRACE(::testing::PrintToString(name.bytes));
    if (name.exists) {
      dir.MakeDirectory(name.bytes);
      Put(dir / name.bytes, "spells.dat", PatternBytes(2 * 258));
      Put(dir / name.bytes, "spells.new", "new");
    }
    for (const std::string choice : {"", "4.4a"}) {
      RunOptions options = ThroughPipe("");
      options.arguments = PlanArguments(choice, true);
      options.arguments.insert(options.arguments.begin(), {"-C", name.bytes});
      const RunResult result = RunProgram(dir.Path(), options);
      const std::string line = result.output.substr(0, result.output.find('\n'));
      EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7f; }))
          << result.Describe();
      const Json object = objects.Read(result);
      if (object.empty()) continue;
      const Json& directory = object.at("directory");
      EXPECT_EQ(directory.at("given").is_string(), name.utf8) << directory;
      EXPECT_EQ(NameBytes(directory.at("given")), name.bytes);
      if (!name.exists) {
        EXPECT_TRUE(directory.at("resolved").is_null()) << directory;
        EXPECT_EQ(object.at("stop").at("kind"), "directory");
        // The line of standard error, as it shows it.
        EXPECT_EQ(object.at("stop").at("line"), result.errors.substr(0, result.errors.find('\n')));
        EXPECT_FALSE(HoldsControls(object.at("stop").at("line").get<std::string>()));
        EXPECT_EQ(object.at("release"), choice.empty() ? Json(nullptr) : Json(choice));
        EXPECT_EQ(result.exitStatus, 2);
        continue;
      }
      EXPECT_EQ(directory.at("resolved").is_string(), name.utf8) << directory;
      EXPECT_EQ(NameBytes(directory.at("resolved")), (resolvedParent / name.bytes).string());
    }
  }
}

// `jq -r .run[].text` sends no control character to the terminal: a text is the line as the plan
// draws it, while the operations name the files by their bytes.
TEST(JsonPlan, TextsAreTheLinesAsShownAndNamesTheirBytes) {
  if (TestingWindowsBuild()) GTEST_SKIP() << "Windows names are no bytes";
  std::vector<std::string> names = {"a\x1b[31m\x07\t\xc2\x9b.new", "b\x9b.new"};
  TempDir dir;
  for (const std::string& name : names) Put(dir.Path(), name, "new");
  ObjectsChecked objects;
  RunOptions options = ThroughPipe("");
  options.arguments = PlanArguments("new", true);
  const RunResult json = RunProgram(dir.Path(), options);
  options.arguments = PlanArguments("new", false);
  const RunResult text = RunProgram(dir.Path(), options);

  const Json object = objects.Read(json);
  ASSERT_FALSE(object.empty());
  const PlanShown shown = ReadPlan(OutputLines(text.output), "new");
  std::vector<std::string> lines;
  std::vector<std::string> renamed;
  for (const Json& line : object.at("run")) {
    const std::string lineText = line.at("text").get<std::string>();
    EXPECT_FALSE(HoldsControls(lineText)) << ::testing::PrintToString(lineText);
    lines.push_back(lineText);
    for (const Json& operation : line.at("operations")) {
      if (operation.at("kind") == "rename") renamed.push_back(NameBytes(operation.at("name")));
    }
  }
  EXPECT_EQ(lines, shown.runLines);
  std::sort(names.begin(), names.end());
  std::sort(renamed.begin(), renamed.end());
  EXPECT_EQ(renamed, names);
}

// Standard error goes to a file, so that what reaches the terminal is standard output alone.
TEST(JsonPlan, OnATerminalIsTheObjectAlone) {
  if (TestingWindowsBuild()) GTEST_SKIP() << kNoTerminalUnderWine;
  TempDir dir;
  dir.Create({File("spells.dat", PatternBytes(2 * 258)), File("Monsters.dat", PatternBytes(186)),
              File("spells.new", "new"), File("help.new", "help")});
  const TempDir errors;
  ObjectsChecked objects;
  for (const std::string choice : kChoices) {
    SCOPED_TRACE("--from=" + choice);
    RunOptions options = OnTerminal("");
    options.environment = {"TERM=xterm", "NO_COLOR"};
    options.wrapper = {"sh", "-c", "exec \"$0\" \"$@\" 2>>'" + (errors / "errors").string() + "'"};
    options.arguments = PlanArguments(choice, true);
    RunResult result = RunProgram(dir.Path(), options);
    EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << result.Describe();
    ASSERT_TRUE(result.output.ends_with("\r\n")) << result.Describe();
    EXPECT_EQ(result.output.find('\r'), result.output.size() - 2) << result.Describe();
    ASSERT_TRUE(result.modeBefore && result.modeAfter);
    EXPECT_TRUE(SameTerminalMode(*result.modeBefore, *result.modeAfter));
    result.output.erase(result.output.size() - 2, 1);
    const Json object = objects.Read(result);
    if (!object.empty()) {
      EXPECT_EQ(object.at("release"), choice.empty() ? Json(nullptr) : Json(choice));
    }
  }
  // The refusal of 4.5a and 4.6a said why, there and not on the terminal.
  EXPECT_NE(errors.Read("errors").find("quelbra: spells.dat is not converted from v4.5a"), std::string::npos);
}

// A verdict on an interrupted run's temporary file is the step that the file finishes, the one
// whose line follows it: the second user step's result is step 2, not the step of the check that
// found it.
TEST(JsonPlan, TemporaryFilesVerdictIsTheStepThatItFinishes) {
  const std::string users = PatternBytes(3 * 1104, 41);
  const std::string v45 = Convert(Conversion::UsersV44ToV45, users);
  const std::string v47 = Convert(Conversion::UsersV45ToV47, v45);
  const struct {
    const char* name;
    std::vector<Entry> entries;
    int row;
    int step;
    const char* line;
  } cases[] = {
      {"SecondStepsResult",
       {File("users.new", "new"), File("users.bkp", users), File("users.dat", v45), File("users.tmp", v47)},
       3,
       2,
       "Users.dat file upgraded from v4.5a to v4.7a."},
      {"FirstStepsResult",
       {File("users.new", "new"), File("users.dat", users), File("users.tmp", v45)},
       3,
       1,
       "Users.dat file upgraded from v4.4a to v4.5a."},
      {"SecondStepExchanged",
       {File("users.new", "new"), File("users.tmp", v45), File("users.dat", v47)},
       5,
       2,
       "Users.dat file upgraded from v4.5a to v4.7a."},
  };
  ObjectsChecked objects;
  for (const auto& [name, entries, row, step, line] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    dir.Create(entries);
    const RunResult result = RunProgram(dir.Path(), [] {
      RunOptions options = ThroughPipe("");
      options.arguments = {"--plan", "--json", "--from=4.4a"};
      return options;
    }());
    const Json object = objects.Read(result);
    ASSERT_FALSE(object.empty());
    ASSERT_FALSE(object.at("verdicts").empty()) << object.dump(2);
    const Json& first = object.at("verdicts").front();
    EXPECT_EQ(first.at("file"), "users.dat");
    EXPECT_EQ(first.at("row"), row) << object.dump(2);
    EXPECT_EQ(first.at("step"), step) << object.dump(2);
    const Json& run = object.at("run");
    // A copy: clang 14 does not capture a structured binding.
    const std::string stepLine = line;
    EXPECT_TRUE(std::any_of(run.begin(), run.end(), [&](const Json& shown) {
      return shown.at("kind") == "convert" && shown.at("text") == stepLine;
    })) << object.dump(2);
  }
}

// The room counted is the volume's: its free inodes, and apart from them the file-size limit.
TEST(JsonPlan, CountsTheFreeInodesAndTheFileSizeLimitApart) {
  const DirectorySetup setup = {{File("spells.new", "new"), File("spells.dat", PatternBytes(2 * 258, 42))}};
  const struct {
    const char* name;
    Setting setting;
    Json freeInodes;  // null: any count
    Json fileSizeLimit;
  } cases[] = {
      {"ThreeInodesLeft",
       {.surroundings = Surroundings::FewInodesExt4, .inodesLeft = 3, .planArguments = {"--json"}},
       3,
       nullptr},
      {"FileSizeLimit", {.fileSizeLimit = 20000, .planArguments = {"--json"}}, nullptr, 20000},
  };
  ObjectsChecked objects;
  for (const auto& [name, setting, freeInodes, fileSizeLimit] : cases) {
    SCOPED_TRACE(name);
    const PlayedPlanAndRun played = PlayPlanAndRun(setup, "4.4a", setting);
    if (played.skipped) GTEST_SKIP() << *played.skipped;
    const Json object = objects.Read(played.plan);
    ASSERT_FALSE(object.empty());
    const Json& room = object.at("room");
    if (freeInodes.is_null()) {
      EXPECT_TRUE(room.at("free_inodes").is_number()) << room;
    } else {
      EXPECT_EQ(room.at("free_inodes"), freeInodes) << room;
    }
    EXPECT_EQ(room.at("file_size_limit"), fileSizeLimit) << room;
  }
}

}  // namespace
}  // namespace quelbra::test
