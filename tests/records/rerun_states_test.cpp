// Every combination of what a data file D, its backup B and its temporary file T may hold when a
// run starts, with and without the .new file, for each release, by keys and as a scripted run:
// the built program runs in a small directory of that state, and what it leaves is held against
// what must hold whatever the order of the rules in the code:
//   - nothing of the user's data is lost: D's records, or B's where D is wanting, still stand
//     under a name, as they are or converted;
//   - a data, backup or installed name holds a whole file or what it held before, never a part,
//     a torn file or a temporary file that is no conversion;
//   - the run ends as one uninterrupted run from the same start does: a temporary file that the
//     run removes changes nothing of the end, and one that it puts in place ends as the
//     conversion that wrote it;
//   - a second run changes nothing;
//   - each upgrade line stands for a change of D (or an exchange the run finished), each
//     "already" line for a D left as it was;
//   - and the outcome that the README gives each case of "Running it again" and "When something
//     fails".

#include "records/rerun_states.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/e2e.h"
#include "support/nothing_lost.h"

namespace quelbra::test {
namespace {

namespace fs = std::filesystem;

// One state and the run that meets it.
struct Combination {
  int kind = 0;  // of FileKinds()
  Content d, b, t;
  bool backupIsData = false;  // a hard link
  bool temporaryIsData = false;
  bool temporaryIsBackup = false;
  bool backupFirst = false;  // B made before D, so that D's birth follows B's status change
  bool newFile = false;
  int release = 1;
  bool scripted = false;

  auto operator<=>(const Combination&) const = default;
  const FileKind& File() const { return FileKinds()[static_cast<std::size_t>(kind)]; }
};

const char* const kReleaseOptions[] = {"4.4a", "4.5a", "4.6a", "new"};

std::string Describe(const Combination& c) {
  std::string text = c.File().stem + " " + kReleaseOptions[c.release - 1] +
                     (c.scripted ? " --yes" : " keys") + (c.newFile ? " +new" : "") + " D=" + NameOf(c.d) +
                     " B=" + NameOf(c.b) + (c.backupIsData ? "(linkD)" : "") + " T=" + NameOf(c.t) +
                     (c.temporaryIsBackup ? "(linkB)"
                      : c.temporaryIsData ? "(linkD)"
                                          : "");
  if (c.d.kind != Kind::Absent && c.b.kind != Kind::Absent && !c.backupIsData) {
    text += c.backupFirst ? " B<D" : " D<B";
  }
  return text;
}

// The releases, grouped by the steps of the file that they convert.
std::vector<std::vector<int>> ReleasesAlike(const FileKind& file) {
  std::map<std::vector<int>, std::vector<int>> byChecks;
  for (int release = 1; release <= 4; ++release) byChecks[file.Checks(release)].push_back(release);
  std::vector<std::vector<int>> groups;
  for (const auto& [checks, releases] : byChecks) groups.push_back(releases);
  std::sort(groups.begin(), groups.end());
  return groups;
}

// The order of D's and B's births is read only where D may be a remake from B.
bool BirthOrderMatters(const FileKind& file, const Content& d, const Content& b, bool backupIsData) {
  if (d.kind == Kind::Absent || b.kind == Kind::Absent || backupIsData) return false;
  bool remake = d.kind == Kind::Empty;
  for (int step = 0; step < file.Last(); ++step) {
    const auto result = StepOf(file, step, b);
    if (result && ProperPrefix(d, *result)) remake = true;
  }
  return remake;
}

std::vector<Combination> AllCombinations() {
  std::vector<Combination> all;
  std::set<Combination> seen;
  for (int kind = 0; kind < static_cast<int>(FileKinds().size()); ++kind) {
    const FileKind& file = FileKinds()[static_cast<std::size_t>(kind)];
    std::vector<Content> datas = {Of(Kind::Absent), Of(Kind::Empty), Records(Shape::Whole, 0)};
    for (int stage = 1; stage <= file.Last(); ++stage) {
      for (const Shape shape : {Shape::Whole, Shape::Part, Shape::Torn, Shape::Grown, Shape::Shortened}) {
        datas.push_back(Records(shape, stage));
      }
    }
    datas.push_back(Records(Shape::Whole, 0, Base::Foreign));
    for (const Content& d : datas) {
      const bool dataThere = d.kind != Kind::Absent;
      std::vector<std::pair<Content, bool>> backups = {
          {Of(Kind::Absent), false}, {Of(Kind::Empty), false}, {Of(Kind::StrayBackup), false}};
      for (int stage = 0; stage <= file.Last(); ++stage)
        backups.push_back({Records(Shape::Whole, stage), false});
      if (dataThere) {
        backups.push_back({d, true});
        backups.push_back({d, false});
      }
      for (const auto& [b, backupIsData] : backups) {
        const bool backupThere = b.kind != Kind::Absent;
        // content, the same file as D, the same file as B
        std::vector<std::tuple<Content, bool, bool>> temporaries = {{Of(Kind::Absent), false, false},
                                                                    {Of(Kind::Empty), false, false},
                                                                    {Of(Kind::StrayTemporary), false, false}};
        for (const Content& source : {d, b}) {
          for (int step = 0; step < file.Last(); ++step) {
            const auto result = StepOf(file, step, source);
            if (!result || result->kind != Kind::Records) continue;
            temporaries.push_back({*result, false, false});
            if (result->shape == Shape::Scarred) continue;
            temporaries.push_back({Records(Shape::Part, step + 1, source.base), false, false});
            if (result->shape != Shape::Shortened) {
              temporaries.push_back({Records(Shape::Torn, step + 1, source.base), false, false});
            }
          }
        }
        if (dataThere) {
          temporaries.push_back({d, true, backupIsData});
          temporaries.push_back({d, false, false});
        }
        // The file that D was made from, as an exchange of T and D leaves it.
        if (d.kind == Kind::Records && d.stage > 0 &&
            (d.shape == Shape::Whole || d.shape == Shape::Grown || d.shape == Shape::Shortened)) {
          temporaries.push_back({Records(d.shape, d.stage - 1, d.base), false, false});
        }
        if (backupThere) {
          temporaries.push_back({b, backupIsData, true});
          temporaries.push_back({b, false, false});
        }
        const bool orderMatters = BirthOrderMatters(file, d, b, backupIsData);
        for (const auto& [t, temporaryIsData, temporaryIsBackup] : temporaries) {
          for (const bool backupFirst : {false, true}) {
            if (backupFirst && !orderMatters) continue;
            for (const bool newFile : {false, true}) {
              for (const std::vector<int>& releases : ReleasesAlike(file)) {
                // With nothing to install and no temporary file, the run asks nothing.
                if (releases.front() > 1 && !newFile && t.kind == Kind::Absent) continue;
                for (const bool scripted : {false, true}) {
                  Combination c{kind,
                                d,
                                b,
                                t,
                                backupIsData,
                                temporaryIsData,
                                temporaryIsBackup,
                                backupFirst,
                                newFile,
                                releases.front(),
                                scripted};
                  if (!seen.insert(c).second) continue;
                  // Releases that convert the same steps of the file are one state to the rules:
                  // each takes its turn.
                  c.release = releases[all.size() % releases.size()];
                  all.push_back(c);
                }
              }
            }
          }
        }
      }
    }
  }
  return all;
}

const std::vector<Combination>& Combinations() {
  static const std::vector<Combination> all = AllCombinations();
  return all;
}

// The lines after the dialogue, as tokens: "up0" step 0's upgrade line, "al1" step 1's "already"
// line, "ren" the .new file installed, "end" the closing lines, "none" nothing to install,
// "E58" a critical error.
using Tokens = std::vector<std::string>;

std::string Join(const std::vector<std::string>& words, const char* between = " ") {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : between) + word;
  return text;
}

bool Has(const Tokens& tokens, const std::string& token) {
  return std::find(tokens.begin(), tokens.end(), token) != tokens.end();
}

bool AnyLineOfAStep(const Tokens& tokens) {
  return std::any_of(tokens.begin(), tokens.end(), [](const std::string& token) {
    return token.starts_with("up") || token.starts_with("al");
  });
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// What a run left and showed.
struct Observed {
  int status = -1;
  Tokens tokens;
  std::string errors;
  std::optional<std::string> d, b, t, shipped;  // the .dat, .bkp, .tmp and .new files
};

std::optional<std::string> BytesIfThere(const FileKind& file, const Content& content) {
  if (content.kind == Kind::Absent) return std::nullopt;
  return BytesOf(file, content);
}

Observed Before(const Combination& c) {
  const FileKind& file = c.File();
  Observed before;
  before.d = BytesIfThere(file, c.d);
  before.b = BytesIfThere(file, c.b);
  before.t = BytesIfThere(file, c.t);
  if (c.newFile) before.shipped = BytesOf(file, Of(Kind::Shipped));
  return before;
}

// Every content that a file here may hold, by its bytes.
const std::map<std::string, std::string>& NamesByBytes(const FileKind& file) {
  static std::map<std::string, std::map<std::string, std::string>> byKind;
  auto& names = byKind[file.stem];
  if (names.empty()) {
    for (const Kind kind : {Kind::Empty, Kind::StrayBackup, Kind::StrayTemporary, Kind::Shipped}) {
      names[BytesOf(file, Of(kind))] = NameOf(Of(kind));
    }
    for (const Base base : {Base::Ours, Base::Foreign}) {
      for (int stage = 0; stage <= file.Last(); ++stage) {
        for (const Shape shape : {Shape::Whole, Shape::Grown, Shape::Shortened, Shape::Part, Shape::Torn}) {
          if (stage == 0 && (shape == Shape::Part || shape == Shape::Torn)) continue;
          names[BytesOf(file, Records(shape, stage, base))] = NameOf(Records(shape, stage, base));
        }
        if (stage >= 2)
          names[BytesOf(file, Records(Shape::Scarred, stage, base))] =
              NameOf(Records(Shape::Scarred, stage, base));
      }
    }
  }
  return names;
}

std::string NameOfBytes(const FileKind& file, const std::optional<std::string>& bytes) {
  if (!bytes) return "-";
  const auto& names = NamesByBytes(file);
  const auto found = names.find(*bytes);
  return found != names.end() ? found->second : "?" + std::to_string(bytes->size());
}

std::string Summary(const FileKind& file, const Observed& run) {
  std::string text = "status " + std::to_string(run.status) + " [" + Join(run.tokens) +
                     "] D=" + NameOfBytes(file, run.d) + " B=" + NameOfBytes(file, run.b) +
                     " T=" + NameOfBytes(file, run.t);
  if (run.shipped) text += " new";
  return text;
}

// Each file and all that the steps make of it.
std::vector<std::string> Descendants(const FileKind& file, const std::optional<std::string>& bytes) {
  std::vector<std::string> all;
  if (!bytes) return all;
  all.push_back(*bytes);
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (int step = 0; step < file.Last(); ++step) {
      const auto oldLength = static_cast<std::size_t>(file.RecordLength(step));
      if (all[i].empty() || all[i].size() % oldLength != 0) continue;
      std::string result = Convert(file.steps[static_cast<std::size_t>(step)], all[i]);
      if (std::find(all.begin(), all.end(), result) == all.end()) all.push_back(std::move(result));
    }
  }
  return all;
}

std::optional<std::string> StepResult(const FileKind& file, int step,
                                      const std::optional<std::string>& source) {
  if (!source || source->size() % static_cast<std::size_t>(file.RecordLength(step)) != 0) return std::nullopt;
  return Convert(file.steps[static_cast<std::size_t>(step)], *source);
}

bool ProperPrefixOf(const std::string& a, const std::string& r) {
  return a.size() < r.size() && r.starts_with(a);
}

// As long as r or shorter, no start of it, and other than r only where zeros stand in.
bool TornOf(const std::string& a, const std::string& r) {
  if (a.size() > r.size() || r.starts_with(a)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != r[i] && a[i] != '\0') return false;
  }
  return true;
}

bool Among(const std::vector<std::string>& files, const std::optional<std::string>& bytes) {
  return bytes && std::find(files.begin(), files.end(), *bytes) != files.end();
}

// A combination's start as the README's cases name it, read from the bytes.
struct Start {
  explicit Start(const Combination& combination)
      : c(combination), file(c.File()), before(Before(c)), checks(file.Checks(c.release)) {}

  const Combination& c;
  const FileKind& file;
  const Observed before;
  const std::vector<int> checks;  // the steps that the release converts

  // The first step that the release checks (0 where it converts none).
  int Reach() const { return checks.empty() ? 0 : checks.front(); }
  std::optional<std::string> Step(int k, const std::optional<std::string>& x) const {
    return StepResult(file, k, x);
  }
  bool IsStep(const std::optional<std::string>& a, int k, const std::optional<std::string>& x) const {
    const auto result = Step(k, x);
    return a && result && *result == *a;
  }
  template <class Holds>
  int FirstStep(int from, Holds holds) const {
    for (int k = from; k < file.Last(); ++k) {
      if (holds(k)) return k;
    }
    return -1;
  }
  bool WholeRecords(const std::optional<std::string>& x, int stage) const {
    return x && x->size() % static_cast<std::size_t>(file.RecordLength(stage)) == 0;
  }
  // Not empty, and whole records of some release's layout.
  bool HoldsWholeRecords(const std::optional<std::string>& x) const {
    if (!x || x->empty()) return false;
    for (int stage = 0; stage <= file.Last(); ++stage) {
      if (WholeRecords(x, stage)) return true;
    }
    return false;
  }

  const std::optional<std::string>& d() const { return before.d; }
  const std::optional<std::string>& b() const { return before.b; }
  const std::optional<std::string>& t() const { return before.t; }

  // B is absent, empty, a link or a copy of D.
  bool BackupOwnsNothing() const { return !b() || b()->empty() || c.backupIsData || b() == d(); }
  bool BackupOwnsSomething() const { return !BackupOwnsNothing(); }

  // A temporary file that is no second name of D or B, and not empty.
  bool TemporaryOfItsOwn() const {
    return t() && !t()->empty() && !c.temporaryIsData && !c.temporaryIsBackup;
  }
  // T is D converted by step k, and B is absent, a link or copy of D, or proves D to be step k-1's
  // result: the step of T, or -1.
  int TemporaryIsTheConversion() const {
    if (!TemporaryOfItsOwn() || !d()) return -1;
    return FirstStep(0, [&](int k) {
      return IsStep(t(), k, d()) &&
             (!b() || c.backupIsData || b() == d() || (k > 0 && IsStep(d(), k - 1, b())));
    });
  }
  // D is absent and T is B converted by step k.
  int TemporaryIsTheBackupsConversion() const {
    if (!TemporaryOfItsOwn() || d()) return -1;
    return FirstStep(0, [&](int k) { return IsStep(t(), k, b()); });
  }
  // D is T converted by step k, and B holds nothing of its own.
  int TemporaryIsThePreviousFile() const {
    if (!TemporaryOfItsOwn() || !d() || !BackupOwnsNothing()) return -1;
    return FirstStep(0, [&](int k) { return IsStep(d(), k, t()); });
  }
  // T is a link, empty, a copy of D or B, or a part, torn version or whole of a conversion of
  // either, or one of the cases above.
  bool TemporaryIsOurs() const {
    if (!t()) return false;
    if (!TemporaryOfItsOwn() || t() == d() || t() == b()) return true;
    const bool partOfAConversion =
        FirstStep(0, [&](int k) {
          for (const auto& source : {d(), b()}) {
            const auto result = Step(k, source);
            if (result && (*t() == *result || ProperPrefixOf(*t(), *result) || TornOf(*t(), *result)))
              return true;
          }
          return false;
        }) >= 0;
    return partOfAConversion || TemporaryIsTheBackupsConversion() >= 0 || TemporaryIsThePreviousFile() >= 0;
  }
  // Ours, and neither put in place nor renamed: removed, and the file judged as without it.
  bool TemporaryIsRemoved() const {
    return TemporaryIsOurs() && TemporaryIsTheConversion() < 0 && TemporaryIsTheBackupsConversion() < 0 &&
           TemporaryIsThePreviousFile() < 0;
  }

  // The cases of D beside B with no temporary file.
  bool JudgedBesideItsBackup() const { return !t() && d() && BackupOwnsSomething(); }
  // D is B converted by a step that the release checks or a later one: that step.
  int AlreadyUpgraded() const {
    if (!JudgedBesideItsBackup() || checks.empty()) return -1;
    return FirstStep(Reach(), [&](int k) { return IsStep(d(), k, b()); });
  }
  // A second step that the release checks, where D is B converted by the step before.
  int PreviousStepDone() const {
    if (!JudgedBesideItsBackup()) return -1;
    for (const int s : checks) {
      if (s > 0 && IsStep(d(), s - 1, b())) return s;
    }
    return -1;
  }
  bool AddedToSince() const {
    return JudgedBesideItsBackup() && FirstStep(Reach(), [&](int k) {
                                        const auto result = Step(k, b());
                                        return result && d()->size() > result->size() &&
                                               d()->starts_with(*result);
                                      }) >= 0;
  }
  bool PartOfTheUpgrade() const {
    return JudgedBesideItsBackup() && FirstStep(0, [&](int k) {
                                        const auto result = Step(k, b());
                                        return result && ProperPrefixOf(*d(), *result);
                                      }) >= 0;
  }
  bool EmptyBesideBackup() const { return JudgedBesideItsBackup() && d()->empty(); }
  bool OnlyTheBackupIsWhole() const {
    return JudgedBesideItsBackup() && !d()->empty() && !HoldsWholeRecords(d()) && HoldsWholeRecords(b()) &&
           !PartOfTheUpgrade() && !AddedToSince();
  }
  // D is converted as ever: no backup to judge by, and D whole records of the first check's layout.
  bool ConvertedAsEver() const {
    return !t() && d() && BackupOwnsNothing() && !checks.empty() && WholeRecords(d(), Reach());
  }
  bool DataAbsent() const { return !t() && !d(); }
};

// What must hold whatever the case: nothing of D or B lost, each name holding a whole file or
// what it held before, each line true, a stop that changes nothing (scripted) or one that the
// README lists (by keys), and a whole copy that fits upgraded.
std::vector<std::string> BrokenInvariants(const Start& start, const Observed& run) {
  const Combination& c = start.c;
  const FileKind& file = start.file;
  const Observed& before = start.before;
  std::vector<std::string> broken;
  const std::vector<std::optional<std::string>> after = {run.d, run.b, run.t};
  const auto somewhere = [&](const std::vector<std::string>& candidates) {
    return std::any_of(after.begin(), after.end(),
                       [&](const auto& bytes) { return Among(candidates, bytes); });
  };
  // D is part of what a step makes of B.
  bool partOfBackup = false;
  for (int step = 0; step < file.Last(); ++step) {
    const auto result = StepResult(file, step, before.b);
    if (before.d && result && result->size() > before.d->size() && result->starts_with(*before.d))
      partOfBackup = true;
  }
  if (before.d && !before.d->empty() && !partOfBackup && !somewhere(Descendants(file, before.d))) {
    broken.push_back("D's data lost");
  }
  const bool dataWanting = !before.d || before.d->empty() ||
                           (c.d.kind == Kind::Records && c.d.shape == Shape::Part) || partOfBackup;
  if (before.b && !before.b->empty() && dataWanting && !somewhere(Descendants(file, before.b))) {
    broken.push_back("B's data lost");
  }
  // What the data name may hold: D or what the steps make of it, what they make of B, the .new
  // file where no D was there.
  if (run.d) {
    std::vector<std::string> allowed = Descendants(file, before.d);
    std::vector<std::string> fromBackup = Descendants(file, before.b);
    if (!fromBackup.empty() && before.b != before.d) fromBackup.erase(fromBackup.begin());
    allowed.insert(allowed.end(), fromBackup.begin(), fromBackup.end());
    if (before.shipped && !before.d) allowed.push_back(*before.shipped);
    if (!Among(allowed, run.d)) broken.push_back("D holds a new file");
  } else if (before.d) {
    broken.push_back("D gone");
  }
  // The backup name: as it was, or a whole file of the start or its conversion, never a part or
  // a torn version of one.
  if (run.b && run.b != before.b) {
    std::vector<std::string> allowed = Descendants(file, before.d);
    const std::vector<std::string> fromBackup = Descendants(file, before.b);
    allowed.insert(allowed.end(), fromBackup.begin(), fromBackup.end());
    if (start.TemporaryIsThePreviousFile() >= 0 || start.TemporaryIsTheBackupsConversion() >= 0) {
      const std::vector<std::string> fromTemporary = Descendants(file, before.t);
      allowed.insert(allowed.end(), fromTemporary.begin(), fromTemporary.end());
    }
    if (!Among(allowed, run.b)) broken.push_back("B holds a file that was no whole file");
  }
  if (run.t && run.t != before.t) broken.push_back("T holds a file that was not there");
  if (run.shipped && run.shipped != before.shipped) broken.push_back("the .new file changed");
  if (run.shipped && run.status == 0 && run.d && c.newFile) broken.push_back("the .new file left beside D");
  const bool installed = before.shipped && run.d == before.shipped;
  if (installed != Has(run.tokens, "ren")) broken.push_back("the line of the install untrue");
  // Each line about the file, step by step.
  std::set<std::string> current;
  if (before.d) current.insert(*before.d);
  bool anyUpgrade = false;
  bool anyAlready = false;
  for (const std::string& token : run.tokens) {
    if (token.size() != 3 || (!token.starts_with("up") && !token.starts_with("al"))) continue;
    const int step = token[2] - '0';
    if (token.starts_with("up")) {
      std::set<std::string> next;
      std::set<std::string> sources = current;
      for (const auto& other : {before.b, before.t}) {
        if (other) sources.insert(*other);
      }
      for (const std::string& source : sources) {
        if (const auto result = StepResult(file, step, source)) next.insert(*result);
      }
      if (next.empty()) broken.push_back("an upgrade line of nothing to convert");
      current = next;
      anyUpgrade = true;
      // The line of an exchange that an interrupted run left undone names a D that is its result.
      // An empty file converts to an empty file; the line of an exchange that an interrupted run
      // left undone names a D that is its result.
      const bool replaced = run.d != before.d || (before.d && before.d->empty());
      if (!replaced && !start.IsStep(before.d, step, before.t))
        broken.push_back("an upgrade line, but D as it was");
    } else {
      bool already = false;
      for (int k = step; k < file.Last(); ++k) {
        const auto result = StepResult(file, k, before.b);
        if (result && current.count(*result) != 0) already = true;
      }
      if (!already) broken.push_back("\"already\" where D is no step's result from B");
      if (anyUpgrade) broken.push_back("\"already\" after a conversion");
      anyAlready = true;
    }
  }
  if (anyAlready && !anyUpgrade && run.d != before.d) broken.push_back("\"already\", but D changed");
  if (anyUpgrade && (!run.d || current.count(*run.d) == 0))
    broken.push_back("an upgrade line, but D no result");
  if (run.d && before.d && run.d != before.d && !anyUpgrade) broken.push_back("D changed without its line");
  // The status.
  const bool unchanged =
      run.d == before.d && run.b == before.b && run.t == before.t && run.shipped == before.shipped;
  if (c.scripted) {
    if (run.status != 0 && !unchanged) broken.push_back("a scripted run stopped and changed files");
  } else if (run.status != 0 && run.status != 6 && run.status != 58 && run.status != 70 && run.status != 75) {
    broken.push_back("a stop that the README does not list");
  }
  // Liveness: a whole copy of a release that fits, no rule keeping it, and something to do. The
  // copy is D where D holds whole records, else a whole result in B or T.
  const auto fits = [&](const Content& content) {
    return content.stage == file.Last() ||
           std::find(start.checks.begin(), start.checks.end(), content.stage) != start.checks.end();
  };
  const auto wholeCopy = [&](const Content& content) {
    return content.kind == Kind::Records && content.shape == Shape::Whole && fits(content);
  };
  const bool fitting = HoldsWholeRecords(file, c.d) ? fits(c.d) : wholeCopy(c.b) || wholeCopy(c.t);
  // A temporary file that is not ours, and a scripted run's refusal, stop the run, which keeps
  // everything and says so.
  const bool kept = Contains(run.errors, "quelbra: kept") ||
                    Contains(run.errors, "mv " + file.Named(".bkp") + " " + file.Named(".dat")) ||
                    (run.status == 58 && Contains(run.errors, "is no part of an upgrade")) ||
                    (c.scripted && run.status == 4);
  const bool work = c.newFile || c.t.kind != Kind::Absent;
  if (fitting && work && !kept && c.t.kind != Kind::StrayTemporary) {
    const auto v47 = static_cast<std::size_t>(file.RecordLength(file.Last()));
    if (run.status != 0 || !run.d || run.d->empty() || run.d->size() % v47 != 0) {
      broken.push_back("a whole copy that fits, not upgraded");
    }
  }
  return broken;
}

// The outcome that the README gives the case of the start.
std::vector<std::string> UnmetOutcomes(const Start& start, const Observed& run) {
  const Combination& c = start.c;
  const FileKind& file = start.file;
  const Observed& before = start.before;
  const std::string d = file.Named(".dat");
  const std::string b = file.Named(".bkp");
  const std::string putBack = "mv " + b + " " + d;
  std::vector<std::string> unmet;
  const bool unchanged =
      run.d == before.d && run.b == before.b && run.t == before.t && run.shipped == before.shipped;
  const bool kept = run.d == before.d && run.b == before.b;
  const auto expect = [&](bool holds, const char* what) {
    if (!holds) unmet.push_back(what);
  };

  if (before.t) {
    if (!start.TemporaryIsOurs()) {
      expect(run.status == 58 && unchanged && Has(run.tokens, "E58") && !AnyLineOfAStep(run.tokens) &&
                 Contains(run.errors, file.Named(".tmp") + " is no part of an upgrade"),
             "a temporary file not ours, and no stop with 58 that changes nothing");
      return unmet;
    }
    expect(run.status != 58, "a stop with 58 at a temporary file of ours");
    if (run.status == 0) expect(!run.t, "a temporary file of ours left");
    if (const int k = start.TemporaryIsTheConversion(); k >= 0) {
      expect(run.status == 0 && Has(run.tokens, "up" + std::to_string(k)) &&
                 Among(Descendants(file, before.t), run.d),
             "a conversion in T, not put in place with its line");
    }
    if (const int k = start.TemporaryIsTheBackupsConversion(); k >= 0) {
      expect(run.status == 0 && Has(run.tokens, "up" + std::to_string(k)) &&
                 Among(Descendants(file, before.t), run.d),
             "B's conversion in T, not renamed to D with its line");
    }
    if (const int k = start.TemporaryIsThePreviousFile(); k >= 0) {
      expect(run.status == 0 && Has(run.tokens, "up" + std::to_string(k)) &&
                 Among(Descendants(file, before.t), run.b) && Among(Descendants(file, before.d), run.d),
             "the previous file in T, not made the backup with the step's line");
    }
    return unmet;
  }

  // Without a .new file or a temporary file, the run has nothing to install and judges nothing.
  if (!c.newFile) return unmet;
  if (start.DataAbsent()) {
    expect(run.b == before.b && !AnyLineOfAStep(run.tokens), "B changed or a step's line, with D absent");
    if (c.newFile && c.scripted && start.HoldsWholeRecords(before.b)) {
      expect(run.status == 4 && unchanged && Contains(run.errors, putBack),
             "a scripted install beside a backup of whole records, not refused with the way back");
    } else if (c.newFile) {
      expect(run.status == 0 && run.d == before.shipped && !run.shipped, "the .new file not installed");
      if (start.HoldsWholeRecords(before.b))
        expect(Contains(run.errors, putBack),
               "installed beside a backup of whole records, and no way back told");
    }
    return unmet;
  }

  if (start.ConvertedAsEver()) {
    std::optional<std::string> data = before.d;
    std::optional<std::string> backup = before.b;
    bool lines = true;
    for (const int s : start.checks) {
      if (!start.WholeRecords(data, s)) continue;
      backup = data;
      data = start.Step(s, data);
      lines = lines && Has(run.tokens, "up" + std::to_string(s));
    }
    expect(run.status == 0 && run.d == data && run.b == backup && lines,
           "D with no backup to judge by, not converted as ever");
  }
  if (const int k = start.AlreadyUpgraded(); k >= 0) {
    bool lines = true;
    for (const int s : start.checks) {
      if (s <= k) lines = lines && Has(run.tokens, "al" + std::to_string(s));
    }
    expect(run.status == 0 && lines, "D upgraded from B, without the \"already\" lines");
    if (k >= start.checks.back()) expect(kept, "D upgraded from B for every step, yet changed");
  }
  if (const int s = start.PreviousStepDone(); s >= 0) {
    expect(run.status == 0 && Has(run.tokens, "up" + std::to_string(s)) && run.d == start.Step(s, before.d) &&
               run.b == before.d,
           "D the previous step's result from B, not converted by the next");
  }
  if (start.AddedToSince()) {
    expect(run.status == 0 && kept && !AnyLineOfAStep(run.tokens) &&
               Contains(run.errors, "quelbra: kept " + d + " as it is: it begins with the upgrade of " + b +
                                        " and was added to since"),
           "D added to since its upgrade, not kept with its line");
  }
  if (start.EmptyBesideBackup() || start.PartOfTheUpgrade()) {
    expect(run.status == 0 && kept && !AnyLineOfAStep(run.tokens) &&
               Contains(run.errors, "quelbra: kept " + d + " and " + b + " as they are"),
           "D empty or part of B's conversion, and the two not kept with their line");
  }
  if (start.OnlyTheBackupIsWhole()) {
    expect(kept && !AnyLineOfAStep(run.tokens), "D of no whole records beside a whole B, not kept");
    if (run.status == 0)
      expect(Contains(run.errors, putBack), "D of no whole records kept, and no way back told");
    if (c.scripted && c.newFile)
      expect(run.status == 4 && unchanged, "a damaged D, and the release not refused");
  }
  return unmet;
}

// Where the run ends otherwise than the run from the same start.
std::vector<std::string> OtherEnd(const Observed& run, const Observed& start, const char* what) {
  if (run.d == start.d && run.b == start.b && run.shipped.has_value() == start.shipped.has_value() &&
      run.status == start.status)
    return {};
  return {std::string("ends otherwise than ") + what};
}

void WriteNew(const fs::path& path, const std::string& bytes) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(descriptor, 0) << path;
  ASSERT_EQ(write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())) << path;
  close(descriptor);
}

std::optional<std::string> ReadIfThere(const fs::path& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return std::nullopt;
  std::string bytes;
  char buffer[16384];
  for (ssize_t got; (got = read(descriptor, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(descriptor);
  return bytes;
}

// Until the clock that stamps files has passed every time of the file, so that a file made next
// is born after this one's status change.
void WaitPastTimesOf(const fs::path& path) {
  struct statx times {};
  ASSERT_EQ(statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_CTIME | STATX_MTIME, &times), 0) << path;
  const auto nanoseconds = [](const auto& stamp) { return stamp.tv_sec * 1'000'000'000LL + stamp.tv_nsec; };
  const long long latest =
      std::max({nanoseconds(times.stx_btime), nanoseconds(times.stx_ctime), nanoseconds(times.stx_mtime)});
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (nanoseconds(now) > latest) return;
    usleep(500);
  }
}

Tokens TokensOf(const FileKind& file, const std::string& output) {
  std::vector<std::string> lines = OutputLines(output);
  auto start = std::find_if(lines.rbegin(), lines.rend(),
                            [](const std::string& line) { return line.starts_with("(1)v4.4a, (2)v4.5a"); });
  if (start == lines.rend()) {
    start = std::find(lines.rbegin(), lines.rend(), std::string("Quelbra for v4.7a:"));
  }
  Tokens tokens;
  std::string capital = file.Named(".dat");
  capital[0] = static_cast<char>(capital[0] - 'a' + 'A');
  for (auto line = start.base(); line != lines.end(); ++line) {
    if (*line == "Exiting to system.") continue;
    if (*line == "Data files converted/created to v4.7a.") {
      tokens.push_back("end");
    } else if (*line == "No new data files found.") {
      tokens.push_back("none");
    } else if (*line == "File " + file.Named(".new") + " renamed to " + file.Named(".dat")) {
      tokens.push_back("ren");
    } else if (line->starts_with("Critical error ")) {
      tokens.push_back("E" + std::to_string(std::atoi(line->c_str() + 15)));
    } else {
      std::string token = "\"" + *line + "\"";
      for (int step = 0; step < file.Last(); ++step) {
        const std::string fromTo = "upgraded from " + file.releases[static_cast<std::size_t>(step)] + " to " +
                                   file.releases[static_cast<std::size_t>(step) + 1] + ".";
        if (*line == capital + " file " + fromTo) token = "up" + std::to_string(step);
        if (*line == capital + " file already " + fromTo) token = "al" + std::to_string(step);
      }
      tokens.push_back(token);
    }
  }
  return tokens;
}

// A shard of the combinations: one kind of file, the releases that convert the same steps of it,
// by keys or scripted, and every parts-th of those, so that each shard takes a few seconds.
struct Shard {
  int kind;
  std::vector<int> releases;
  bool scripted;
  int part = 0;
  int parts = 1;

  bool InGroup(const Combination& c) const {
    return c.kind == kind && c.scripted == scripted &&
           std::find(releases.begin(), releases.end(), c.release) != releases.end();
  }
};

std::vector<Shard> Shards() {
  constexpr int kPerShard = 900;
  std::vector<Shard> shards;
  for (int kind = 0; kind < static_cast<int>(FileKinds().size()); ++kind) {
    for (const std::vector<int>& releases : ReleasesAlike(FileKinds()[static_cast<std::size_t>(kind)])) {
      for (const bool scripted : {false, true}) {
        Shard shard{kind, releases, scripted};
        const auto count = std::count_if(Combinations().begin(), Combinations().end(),
                                         [&](const Combination& c) { return shard.InGroup(c); });
        shard.parts = static_cast<int>((count + kPerShard - 1) / kPerShard);
        for (shard.part = 0; shard.part < shard.parts; ++shard.part) shards.push_back(shard);
      }
    }
  }
  return shards;
}

std::string NameOf(const Shard& shard) {
  std::string name = FileKinds()[static_cast<std::size_t>(shard.kind)].stem;
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  name += "From";
  static const char* const kReleases[] = {"44a", "45a", "46a", "New"};
  for (const int release : shard.releases) {
    name += std::string(release != shard.releases.front() ? "Or" : "") + kReleases[release - 1];
  }
  name += shard.scripted ? "Scripted" : "ByKeys";
  if (shard.parts > 1) name += std::to_string(shard.part + 1) + "Of" + std::to_string(shard.parts);
  return name;
}

void PrintTo(const Shard& shard, std::ostream* out) { *out << NameOf(shard); }

class RerunStates : public ::testing::TestWithParam<Shard> {};

#ifdef QUELBRA_SAMPLED_COMBINATIONS
constexpr int kEveryNthCombination = QUELBRA_SAMPLED_COMBINATIONS;
#else
constexpr int kEveryNthCombination = 1;
#endif

// The labels of the enumeration tell the bytes: each label holds bytes of its own, whole records
// where it says so, and the results, parts and torn versions of a step that make the temporary
// files are what their labels say.
TEST(RerunStates, TheLabelsTellTheBytes) {
  for (const FileKind& file : FileKinds()) {
    std::set<Content> contents;
    for (const Combination& c : Combinations()) {
      if (&c.File() != &file) continue;
      for (const Content& content : {c.d, c.b, c.t}) {
        if (content.kind == Kind::Absent) continue;
        contents.insert(content);
        for (int step = 0; step < file.Last(); ++step) {
          if (const auto result = StepOf(file, step, content)) contents.insert(*result);
        }
      }
    }
    std::map<std::string, Content> byBytes;
    for (const Content& a : contents) {
      const auto [where, fresh] = byBytes.emplace(BytesOf(file, a), a);
      EXPECT_TRUE(fresh) << NameOf(a) << " and " << NameOf(where->second) << " hold the same bytes";
    }
    for (const Content& a : contents) {
      const std::string bytesA = BytesOf(file, a);
      for (int stage = 0; stage <= file.Last(); ++stage) {
        EXPECT_EQ(WholeRecordsOf(file, a, stage),
                  bytesA.size() % static_cast<std::size_t>(file.RecordLength(stage)) == 0)
            << NameOf(a) << " at stage " << stage;
      }
      for (int step = 0; step < file.Last(); ++step) {
        const auto result = StepOf(file, step, a);
        if (!result) continue;
        const auto bytes = StepResult(file, step, bytesA);
        ASSERT_TRUE(bytes) << NameOf(a) << ", step " << step;
        EXPECT_EQ(BytesOf(file, *result), *bytes) << NameOf(a) << ", step " << step;
        if (result->kind != Kind::Records || result->shape != Shape::Whole) continue;
        const Content part = Records(Shape::Part, step + 1, a.base);
        EXPECT_TRUE(ProperPrefixOf(BytesOf(file, part), *bytes)) << NameOf(part) << " of " << NameOf(*result);
        EXPECT_TRUE(ProperPrefix(part, *result));
        const Content torn = Records(Shape::Torn, step + 1, a.base);
        EXPECT_TRUE(TornOf(BytesOf(file, torn), *bytes)) << NameOf(torn) << " of " << NameOf(*result);
      }
    }
  }
}

// Each case that the README gives an outcome is met by some combination of each kind of file, by
// keys and scripted, so that the runs below check every one.
TEST(RerunStates, EveryCaseIsMet) {
  using Case = bool (*)(const Start&);
  const std::vector<std::pair<const char*, Case>> cases = {
      {"a temporary file not ours", [](const Start& s) { return s.t() && !s.TemporaryIsOurs(); }},
      {"a temporary file removed", [](const Start& s) { return s.t() && s.TemporaryIsRemoved(); }},
      {"T put in place", [](const Start& s) { return s.TemporaryIsTheConversion() >= 0; }},
      {"T renamed to D", [](const Start& s) { return s.TemporaryIsTheBackupsConversion() >= 0; }},
      {"T renamed to B", [](const Start& s) { return s.TemporaryIsThePreviousFile() >= 0; }},
      {"D absent beside a whole B, with the .new file",
       [](const Start& s) { return s.DataAbsent() && s.c.newFile && s.HoldsWholeRecords(s.b()); }},
      {"D absent, with the .new file",
       [](const Start& s) { return s.DataAbsent() && s.c.newFile && !s.b(); }},
      {"converted as ever", [](const Start& s) { return s.ConvertedAsEver(); }},
      {"already upgraded", [](const Start& s) { return s.AlreadyUpgraded() >= 0; }},
      {"added to since", [](const Start& s) { return s.AddedToSince(); }},
      {"empty beside its backup", [](const Start& s) { return s.EmptyBesideBackup(); }},
      {"part of the upgrade", [](const Start& s) { return s.PartOfTheUpgrade(); }},
      {"only the backup whole", [](const Start& s) { return s.OnlyTheBackupIsWhole(); }},
  };
  for (int kind = 0; kind < static_cast<int>(FileKinds().size()); ++kind) {
    for (const bool scripted : {false, true}) {
      std::map<std::string, int> met;
      for (const Combination& c : Combinations()) {
        if (c.kind != kind || c.scripted != scripted) continue;
        const Start start(c);
        for (const auto& [name, holds] : cases) met[name] += holds(start) ? 1 : 0;
        if (start.PreviousStepDone() >= 0) ++met["the previous step done"];
      }
      const FileKind& file = FileKinds()[static_cast<std::size_t>(kind)];
      for (const auto& [name, holds] : cases) {
        EXPECT_GT(met[name], 0) << file.stem << (scripted ? " scripted: " : " by keys: ") << name;
      }
      if (file.Last() > 1) {
        EXPECT_GT(met["the previous step done"], 0) << file.stem;
      }
    }
  }
  std::cout << "[rerun states] " << Combinations().size() << " combinations in all\n";
}

// Makes the files of the combination's start in the empty directory.
void Make(const Combination& c, const fs::path& dir) {
  const FileKind& file = c.File();
  const fs::path d = dir / file.Named(".dat");
  const fs::path b = dir / file.Named(".bkp");
  const fs::path t = dir / file.Named(".tmp");
  const Observed before = Before(c);
  const auto make = [&](const fs::path& path, const std::optional<std::string>& bytes) {
    if (bytes) WriteNew(path, *bytes);
  };
  if (c.backupFirst) {
    make(b, before.b);
    WaitPastTimesOf(b);
    make(d, before.d);
  } else if (c.backupIsData) {
    make(d, before.d);
    fs::create_hard_link(d, b);
  } else {
    make(d, before.d);
    if (BirthOrderMatters(file, c.d, c.b, c.backupIsData)) WaitPastTimesOf(d);
    make(b, before.b);
  }
  if (c.temporaryIsData) {
    fs::create_hard_link(d, t);
  } else if (c.temporaryIsBackup) {
    fs::create_hard_link(b, t);
  } else {
    make(t, before.t);
  }
  make(dir / file.Named(".new"), before.shipped);
}

RunOptions OptionsOf(const Combination& c) {
  RunOptions options = ThroughPipe(c.scripted ? "" : "Y" + std::to_string(c.release));
  if (c.scripted) options.arguments = {"--yes", std::string("--from=") + kReleaseOptions[c.release - 1]};
  return options;
}

Observed Read(const Combination& c, const fs::path& dir, const RunResult& result) {
  const FileKind& file = c.File();
  Observed run;
  run.status = result.exitStatus;
  run.tokens = TokensOf(file, result.output);
  run.errors = result.errors;
  run.d = ReadIfThere(dir / file.Named(".dat"));
  run.b = ReadIfThere(dir / file.Named(".bkp"));
  run.t = ReadIfThere(dir / file.Named(".tmp"));
  run.shipped = ReadIfThere(dir / file.Named(".new"));
  return run;
}

// The directory as the nothing-lost checks take it: the files of the start, and the upgrade of
// the original v4.4a file that every file of ours comes from.
GameDirectory GameOf(const Combination& c) {
  const FileKind& file = c.File();
  const Observed before = Before(c);
  GameDirectory game;
  const auto add = [&](const char* extension, const std::optional<std::string>& bytes) {
    if (bytes) game.files[file.Named(extension)] = *bytes;
  };
  add(".dat", before.d);
  add(".bkp", before.b);
  add(".tmp", before.t);
  add(".new", before.shipped);
  game.dataFiles.push_back(UpgradeFromV44a(file.stem, BytesOf(file, Records(Shape::Whole, 0))));
  return game;
}

// A start of whole stages of the original's upgrade under the data name and the backup name (or
// none there).
bool WholeStagesUnderNames(const Combination& c) {
  const auto whole = [](const Content& content) {
    return content.kind == Kind::Records && content.shape == Shape::Whole && content.base == Base::Ours;
  };
  return whole(c.d) && (whole(c.b) || c.b.kind == Kind::Absent);
}

// The start of the run that left the temporary file: the .new file of a data file is there until
// its conversion is done.
Combination WithoutTemporary(Combination c) {
  c.t = Of(Kind::Absent);
  c.temporaryIsData = c.temporaryIsBackup = false;
  if (c.d.kind != Kind::Absent) c.newFile = true;
  return c;
}

// The state before a step whose result is the temporary file or the data file: the data file as
// its source, no backup (or an empty one) and no temporary file.
Combination FromSource(Combination c, const Content& source, const Content& backup) {
  c = WithoutTemporary(c);
  c.d = source;
  c.b = backup;
  c.backupIsData = false;
  c.backupFirst = false;
  c.newFile = true;
  return c;
}

// The first upgrade line of a run that changed D, or "".
std::string FirstConversion(const Observed& run, const Observed& before) {
  if (run.d == before.d) return "";
  for (const std::string& token : run.tokens) {
    if (token.starts_with("up")) return token;
  }
  return "";
}

// The run keeps the invariants and the outcomes of its case, ends as one uninterrupted run from
// the same start, and a second run with the .new file shipped again changes no .dat, .bkp or .tmp
// file.
TEST_P(RerunStates, KeepsTheInvariantsAndChangesNothingWhenRunAgain) {
  const Shard shard = GetParam();
  const ScratchDir scratch;
  std::vector<std::string> failures;
  std::map<Combination, Observed> ends;  // of the runs so far, by start
  int checked = 0;
  int starts = 0;
  int inGroup = 0;
  int member = 0;
  // The end of the run from `c`, run once.
  const auto endOf = [&](const Combination& c) -> Observed {
    if (const auto found = ends.find(c); found != ends.end()) return found->second;
    const fs::path dir = scratch / ("start" + std::to_string(++starts));
    fs::create_directory(dir);
    Make(c, dir);
    const Observed run = Read(c, dir, RunProgram(dir, OptionsOf(c)));
    fs::remove_all(dir);
    return ends.emplace(c, run).first->second;
  };
  for (const Combination& c : Combinations()) {
    if (!shard.InGroup(c) || inGroup++ % shard.parts != shard.part) continue;
    // The sanitizer build runs the program some ten times slower: it samples the combinations.
    if (member++ % kEveryNthCombination != 0) continue;
    ++checked;
    const FileKind& file = c.File();
    const fs::path dir = scratch / std::to_string(checked);
    fs::create_directory(dir);
    Make(c, dir);
    const RunOptions options = OptionsOf(c);
    const RunResult result = RunProgram(dir, options);
    const Observed run = Read(c, dir, result);
    ends.emplace(c, run);
    const Start start(c);

    std::vector<std::string> problems = BrokenInvariants(start, run);
    const std::vector<std::string> unmet = UnmetOutcomes(start, run);
    problems.insert(problems.end(), unmet.begin(), unmet.end());
    if (WholeStagesUnderNames(c)) {
      const std::vector<std::string> torn = CheckWholeFilesUnderNames(GameOf(c), ReadDirectory(dir));
      problems.insert(problems.end(), torn.begin(), torn.end());
    }
    // One uninterrupted run from the same start: where the temporary file is removed, the run
    // from the start without it; where it is put in place or renamed, the run that converts its
    // source by the same step.
    std::vector<std::string> other;
    const auto refusedWhereShipped = [&](const Observed& end) {
      return c.scripted && !c.newFile && end.status == 4;
    };
    if (c.t.kind != Kind::Absent && start.TemporaryIsRemoved()) {
      const Observed end = endOf(WithoutTemporary(c));
      if (!refusedWhereShipped(end)) other = OtherEnd(run, end, "the run without T");
    } else if (const int k = start.TemporaryIsTheConversion(); k >= 0) {
      const Combination from = WithoutTemporary(c);
      const Observed end = endOf(from);
      if (FirstConversion(end, Before(from)) == "up" + std::to_string(k))
        other = OtherEnd(run, end, "the run that converts D");
    } else if (const int k = start.TemporaryIsTheBackupsConversion(); k >= 0) {
      const Combination from = FromSource(c, c.b, Of(Kind::Absent));
      const Observed end = endOf(from);
      if (FirstConversion(end, Before(from)) == "up" + std::to_string(k))
        other = OtherEnd(run, end, "the run that converts B");
    } else if (const int k = start.TemporaryIsThePreviousFile();
               k >= 0 && (c.b.kind == Kind::Absent || c.b.kind == Kind::Empty)) {
      const Combination from = FromSource(c, c.t, c.b);
      const Observed end = endOf(from);
      if (FirstConversion(end, Before(from)) == "up" + std::to_string(k))
        other = OtherEnd(run, end, "the run that converts T");
    }
    problems.insert(problems.end(), other.begin(), other.end());

    if (c.newFile && !run.shipped) WriteNew(dir / file.Named(".new"), *Before(c).shipped);
    const RunResult again = RunProgram(dir, options);
    const Observed second = Read(c, dir, again);
    if (second.d != run.d || second.b != run.b || second.t != run.t) {
      problems.push_back("the second run changed " + NameOfBytes(file, run.d) + "," +
                         NameOfBytes(file, run.b) + "," + NameOfBytes(file, run.t) + " into " +
                         NameOfBytes(file, second.d) + "," + NameOfBytes(file, second.b) + "," +
                         NameOfBytes(file, second.t) + " (status " + std::to_string(again.exitStatus) + ")");
    }
    if (!problems.empty()) {
      std::string errors =
          OutputLines(result.errors).empty() ? "" : " {" + OutputLines(result.errors)[0] + "}";
      failures.push_back(Describe(c) + " | run: " + Summary(file, run) + errors + " | " +
                         Join(problems, "; "));
    }
    fs::remove_all(dir);
  }
  RecordProperty("combinations", checked);
  std::cout << "[rerun states] " << checked << " combinations checked (" << starts << " starts run besides), "
            << failures.size() << " failed\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << checked << " combinations fail:\n"
                                << Join(failures, "\n");
}

INSTANTIATE_TEST_SUITE_P(Shards, RerunStates, ::testing::ValuesIn(Shards()),
                         [](const auto& info) { return NameOf(info.param); });

}  // namespace
}  // namespace quelbra::test
