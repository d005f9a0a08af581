// Every combination of what a data file D, its backup B and its temporary file T may hold when a
// run starts, with and without the .new file, for each release, by keys and as a scripted run:
// the built program runs once in a small directory of that state and must do what the rerun
// rules below say, lose nothing, and leave a state that a second run does not change.
//
// The rules, first match deciding. Before any .new file, where T is there:
//   T1 T is the same file as B or D            remove T, then judge as below
//   T2 T is empty                              remove T, then judge
//   T3 T = step k(D), and B is absent, D itself, equal to D, or (k > 0) D = step k-1(B)
//                                              put T in place (D becomes B), k's line, later steps follow
//   T4 no D, T = step k(B)                     rename T to D, k's line, later steps follow
//   T5 B absent, empty, D itself or equal to D, and D = step k(T)
//                                              rename T to B, k's line, later steps follow
//   T6 T equal to D or to B                    remove T, then judge
//   T7 T, part or a torn version of step k(D) or of step k(B)
//                                              remove T, then judge
//   T8 anything else                           stop with 58, nothing changed
// Each step s that the release converts, in order (after one conversion, the later steps convert
// without a judgement):
//   P0 no D (whatever the release)             B holding whole records is kept, with the hint to put it back
//   P1 B absent, empty, D itself or equal to D convert D where it is whole records of s's old layout
//   P2 D = step k(B), k >= s                   "already" for s
//   P3 s > 0 and D = step s-1(B)               convert
//   P4 B not empty, D begins with step k(B), k >= s, and is longer
//                                              keep D ("kept ... as it is: it begins with the upgrade")
//   P5 D empty, or part of step k(B)           keep both ("kept D and B as they are"): the remake
//                                              from B needs a backup born a minute before its
//                                              status change, which no test here can make
//   P6 D whole records of s's layout and of a later one
//                                              keep D ("kept D as it is: it fits ...")
//   P7 otherwise                               convert, as P1
// Where no check converted or found the file upgraded, a scripted run refuses a data file that is
// no whole number of v4.7a records (4, nothing changed), but for those that P4 to P6 keep and
// those part of B's conversion or that conversion added to. Then
// a .new file is deleted where D is there, and installed where not; a scripted run refuses to
// install it beside a backup of whole records.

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

// What the program tells on standard error.
enum class Told { Nothing, KeptGrown, KeptBoth, KeptFits, PutBackHint, Stop, RefusedInstall };
const char* const kToldNames[] = {"",         "kept(grown)", "kept(both)", "kept(fits)",
                                  "hint(mv)", "stop",        "refused(mv)"};

// The lines after the dialogue, as tokens: "up0" step 0's upgrade line, "al1" step 1's "already"
// line, "ren" the .new file installed, "end" the closing lines, "none" nothing to install,
// "E58" a critical error.
using Tokens = std::vector<std::string>;

std::string Join(const std::vector<std::string>& words, const char* between = " ") {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : between) + word;
  return text;
}

struct Outcome {
  std::vector<std::string> rows;  // the rules that decided, in order
  int status = 0;
  bool mayRefuse = false;  // a scripted run may refuse with 4 as well
  Tokens tokens;
  Content d, b, t;
  bool newLeft = false;
  Told told = Told::Nothing;
};

// The files as the rules see them at one moment of a run, and the step of the check.
struct Files {
  const FileKind& file;
  Content d, b, t;
  bool backupIsData = false;
  bool temporaryIsData = false;
  bool temporaryIsBackup = false;
  int s = 0;

  bool Has(const Content& x) const { return x.kind != Kind::Absent; }
  std::optional<Content> Step(int k, const Content& x) const { return StepOf(file, k, x); }
  // The first step from `from` on for which `holds`, or -1.
  template <class Holds>
  int FirstStep(int from, Holds holds) const {
    for (int k = from; k < file.Last(); ++k) {
      if (holds(k)) return k;
    }
    return -1;
  }
  bool ResultPartOrTornOfAStep(const Content& source) const {
    return FirstStep(0, [&](int k) {
             const auto result = Step(k, source);
             return result && (t == *result || ProperPrefix(t, *result) || TornVersion(t, *result));
           }) >= 0;
  }
  // B holds nothing that D does not: absent, empty, D itself or a copy of it.
  bool BackupHoldsNothingOfItsOwn() const {
    return !Has(b) || b.kind == Kind::Empty || backupIsData || b == d;
  }
};

enum class Act {
  RemoveT,         // then judge the file's checks
  PutInPlace,      // D becomes B, T becomes D: step k's line, the later steps follow
  RenameToData,    // step k's line, the later steps follow
  RenameToBackup,  // step k's line, the later steps follow
  Stop58,
  KeepBackup,  // D absent: a backup of whole records stays, with the hint to put it back
  Convert,     // where D is whole records of the check's old layout; else left
  Already,
  KeepGrown,
  KeepBoth,
  KeepFits,
  KeepBackupWhole,  // D no whole records beside a whole B: kept with the hint, and refused as ever
};

// A row of the rules: the step that it applies to (0 for a row without one), or -1.
struct Rule {
  const char* name;
  int (*applies)(const Files&);
  Act act;
};

int Where(bool holds) { return holds ? 0 : -1; }

// What an interrupted run left under the temporary name, before any .new file.
const Rule kTemporaryRules[] = {
    {"T1", [](const Files& x) { return Where(x.temporaryIsData || x.temporaryIsBackup); }, Act::RemoveT},
    {"T2", [](const Files& x) { return Where(x.t.kind == Kind::Empty); }, Act::RemoveT},
    {"T3",
     [](const Files& x) {
       return x.FirstStep(0, [&](int k) {
         return x.Has(x.d) && IsStep(x.file, x.t, k, x.d) &&
                (!x.Has(x.b) || x.backupIsData || x.b == x.d || (k > 0 && IsStep(x.file, x.d, k - 1, x.b)));
       });
     },
     Act::PutInPlace},
    {"T4",
     [](const Files& x) {
       return x.Has(x.d) ? -1 : x.FirstStep(0, [&](int k) { return IsStep(x.file, x.t, k, x.b); });
     },
     Act::RenameToData},
    {"T5",
     [](const Files& x) {
       return !x.BackupHoldsNothingOfItsOwn() || !x.Has(x.d)
                  ? -1
                  : x.FirstStep(0, [&](int k) { return IsStep(x.file, x.d, k, x.t); });
     },
     Act::RenameToBackup},
    {"T6", [](const Files& x) { return Where(x.t == x.d || x.t == x.b); }, Act::RemoveT},
    {"T7",
     [](const Files& x) { return Where(x.ResultPartOrTornOfAStep(x.d) || x.ResultPartOrTornOfAStep(x.b)); },
     Act::RemoveT},
    {"T8", [](const Files&) { return 0; }, Act::Stop58},
};

// Each check of the release, for its step s.
const Rule kCheckRules[] = {
    {"P0", [](const Files& x) { return Where(!x.Has(x.d)); }, Act::KeepBackup},
    {"P1",
     [](const Files& x) {
       return Where(!x.Has(x.b) || x.b.kind == Kind::Empty || x.backupIsData || x.b == x.d);
     },
     Act::Convert},
    {"P2",
     [](const Files& x) { return x.FirstStep(x.s, [&](int k) { return IsStep(x.file, x.d, k, x.b); }); },
     Act::Already},
    {"P3", [](const Files& x) { return Where(x.s > 0 && IsStep(x.file, x.d, x.s - 1, x.b)); }, Act::Convert},
    {"P4",
     [](const Files& x) {
       return x.FirstStep(x.s, [&](int k) {
         const auto result = x.Step(k, x.b);
         return x.b.kind != Kind::Empty && result && BeginsWithAndLonger(x.d, *result);
       });
     },
     Act::KeepGrown},
    {"P5",
     [](const Files& x) {
       return Where(x.d.kind == Kind::Empty || x.FirstStep(0, [&](int k) {
         const auto result = x.Step(k, x.b);
         return result && ProperPrefix(x.d, *result);
       }) >= 0);
     },
     Act::KeepBoth},
    {"P6",
     [](const Files& x) {
       return Where(WholeRecordsOf(x.file, x.d, x.s) &&
                    x.FirstStep(x.s, [&](int k) { return WholeRecordsOf(x.file, x.d, k + 1); }) >= 0);
     },
     Act::KeepFits},
    {"P7",
     [](const Files& x) {
       return Where(x.d.kind != Kind::Empty && !HoldsWholeRecords(x.file, x.d) && x.b.kind != Kind::Empty &&
                    HoldsWholeRecords(x.file, x.b));
     },
     Act::KeepBackupWhole},
    {"P8", [](const Files&) { return 0; }, Act::Convert},
};

template <std::size_t N>
std::pair<const Rule*, int> FirstRule(const Rule (&rules)[N], const Files& files) {
  for (const Rule& rule : rules) {
    if (const int step = rule.applies(files); step >= 0) return {&rule, step};
  }
  throw std::logic_error("the last rule applies always");
}

// What the rules make of a combination.
Outcome Expect(const Combination& c) {
  const FileKind& file = c.File();
  Files x{file, c.d, c.b, c.t, c.backupIsData, c.temporaryIsData, c.temporaryIsBackup};
  Outcome out;
  bool refused = false;
  bool refusedInstall = false;
  const auto row = [&](const Rule& rule, int step, const char* what) {
    out.rows.push_back(std::string(rule.name) + "(" + std::to_string(step) + ") " + what);
  };
  const auto convert = [&](int step) {
    x.b = x.d;
    x.backupIsData = false;
    x.d = *x.Step(step, x.d);
    out.tokens.push_back("up" + std::to_string(step));
  };
  const auto laterSteps = [&](int step) {
    for (int later = step + 1; later < file.Last(); ++later) {
      if (WholeRecordsOf(file, x.d, later)) convert(later);
    }
  };
  // The checks of the release for a data file that no run has finished here.
  const auto judge = [&] {
    if (!x.Has(x.d)) {
      // Only where T was removed; whatever the release.
      const bool keep = HoldsWholeRecords(file, x.b) && x.b.kind != Kind::Empty;
      out.rows.push_back(keep ? "P0 keep B" : "P0 nothing");
      if (keep) out.told = Told::PutBackHint;
      return;
    }
    const std::vector<int> checks = file.Checks(c.release);
    if (checks.empty()) {
      // Nothing of it converted, but what is left of an upgrade, or a damaged file beside a whole
      // backup, is told all the same.
      x.s = 0;
      const auto [rule, step] = FirstRule(kCheckRules, x);
      if (rule->act == Act::KeepGrown || rule->act == Act::KeepBoth || rule->act == Act::KeepBackupWhole) {
        row(*rule, step, "keep");
        out.told = rule->act == Act::KeepGrown  ? Told::KeptGrown
                   : rule->act == Act::KeepBoth ? Told::KeptBoth
                                                : Told::PutBackHint;
        if (rule->act != Act::KeepBackupWhole) return;
      } else {
        out.rows.push_back("no check");
      }
    }
    bool converted = false;
    bool done = false;
    for (const int s : checks) {
      x.s = s;
      if (converted) {
        if (WholeRecordsOf(file, x.d, s)) convert(s);
        continue;
      }
      const auto [rule, step] = FirstRule(kCheckRules, x);
      const bool whole = WholeRecordsOf(file, x.d, s);
      switch (rule->act) {
        case Act::KeepBackup:
          row(*rule, s, HoldsWholeRecords(file, x.b) ? "keep B" : "nothing");
          if (HoldsWholeRecords(file, x.b)) out.told = Told::PutBackHint;
          return;
        case Act::Convert:
          row(*rule, s, whole ? "convert" : "left");
          if (whole) convert(s);
          converted = done = whole;
          break;
        case Act::Already:
          row(*rule, s, "already");
          out.tokens.push_back("al" + std::to_string(s));
          done = true;
          break;
        case Act::KeepBackupWhole:
          row(*rule, s, "keep with the hint");
          out.told = Told::PutBackHint;
          break;
        default:
          row(*rule, s, "keep");
          out.told = rule->act == Act::KeepGrown  ? Told::KeptGrown
                     : rule->act == Act::KeepBoth ? Told::KeptBoth
                                                  : Told::KeptFits;
          return;
      }
      if (rule->act == Act::KeepBackupWhole) break;
    }
    // Part of B's conversion, or that conversion added to, proves an upgrade: no contradiction.
    const bool provesUpgrade = x.d.kind != Kind::Empty && x.FirstStep(0, [&](int k) {
      const auto result = x.Step(k, x.b);
      return x.b.kind != Kind::Empty && result &&
             (ProperPrefix(x.d, *result) || BeginsWithAndLonger(x.d, *result));
    }) >= 0;
    if (!done && !provesUpgrade && c.scripted && x.Has(x.d) && !WholeRecordsOf(file, x.d, file.Last())) {
      // Refused where the .new file is there; without it the rules do not say.
      out.rows.push_back(c.newFile ? "refuse" : "may refuse");
      refused = c.newFile;
      out.mayRefuse = !c.newFile;
    }
  };

  // Before any check, a scripted run judges the release against the whole directory, here its one
  // data file: no whole records of the layout that the release stored it in, and no backup that
  // shows an earlier upgrade, refuse it.
  const auto refusesTheRelease = [&] {
    // The new release's own file, installed before, is no contradiction.
    if (!c.newFile || !c.scripted || !x.Has(x.d) || x.d.kind == Kind::Shipped) return false;
    const std::vector<int> checks = file.Checks(c.release);
    const int stored = checks.empty() ? file.Last() : checks.front();
    const bool upgradeBackup = x.Has(x.b) && x.b.kind != Kind::Empty && !x.backupIsData && !(x.b == x.d) &&
                               x.FirstStep(0, [&](int k) { return WholeRecordsOf(file, x.b, k); }) >= 0;
    if (upgradeBackup || WholeRecordsOf(file, x.d, stored)) return false;
    out.rows.push_back("refuse the release");
    return refused = true;
  };

  bool handled = false;
  bool stopped = false;
  if (x.Has(x.t)) {
    handled = true;
    const auto [rule, step] = FirstRule(kTemporaryRules, x);
    switch (rule->act) {
      case Act::RemoveT:
        row(*rule, step, "remove T");
        x.t = Of(Kind::Absent);
        if (!refusesTheRelease()) judge();
        break;
      case Act::PutInPlace:
        row(*rule, step, "put in place");
        x.b = x.d;
        x.d = x.t;
        break;
      case Act::RenameToData:
        row(*rule, step, "rename to D");
        x.d = x.t;
        break;
      case Act::RenameToBackup:
        row(*rule, step, "rename to B");
        x.b = x.t;
        break;
      default:
        row(*rule, step, "stop");
        stopped = true;
    }
    if (rule->act == Act::PutInPlace || rule->act == Act::RenameToData || rule->act == Act::RenameToBackup) {
      x.t = Of(Kind::Absent);
      x.backupIsData = false;
      out.tokens.push_back("up" + std::to_string(step));
      laterSteps(step);
    }
  }
  if (!stopped && !refused && !handled) refusesTheRelease();
  if (!stopped && !refused && c.newFile) {
    if (x.Has(x.d)) {
      if (!handled) judge();
    } else if (c.scripted && HoldsWholeRecords(file, x.b)) {
      out.rows.push_back("refuse install");
      refused = refusedInstall = true;
    } else {
      out.rows.push_back("install");
      x.d = Of(Kind::Shipped);
      out.tokens.push_back("ren");
    }
  }
  if (stopped || refused) {
    out.status = stopped ? 58 : 4;
    out.tokens = stopped ? Tokens{"E58"} : Tokens{};
    out.d = c.d;
    out.b = c.b;
    out.t = c.t;
    out.newLeft = c.newFile;
    out.told = refusedInstall ? Told::RefusedInstall : Told::Stop;
    return out;
  }
  if (c.t.kind == Kind::Absent && !c.newFile) {
    out.rows.push_back("nothing to install");
    out.tokens = {"none"};
  } else {
    out.tokens.push_back("end");
  }
  out.d = x.d;
  out.b = x.b;
  out.t = x.t;
  return out;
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

// The run as the rules foresee it.
Observed Foreseen(const Combination& c, const Outcome& outcome) {
  const FileKind& file = c.File();
  Observed run;
  run.status = outcome.status;
  run.tokens = outcome.tokens;
  const std::string d = file.Named(".dat");
  const std::string b = file.Named(".bkp");
  switch (outcome.told) {
    case Told::Nothing:
      break;
    case Told::KeptGrown:
      run.errors =
          "quelbra: kept " + d + " as it is: it begins with the upgrade of " + b + " and was added to since";
      break;
    case Told::KeptBoth:
      run.errors = "quelbra: kept " + d + " and " + b + " as they are";
      break;
    case Told::KeptFits:
      run.errors = "quelbra: kept " + d + " as it is: it fits";
      break;
    case Told::PutBackHint:
    case Told::RefusedInstall:
      run.errors = "quelbra: ... mv " + b + " " + d;
      break;
    case Told::Stop:
      run.errors = outcome.status == 58 ? "quelbra: " + file.Named(".tmp") + " is no part of an upgrade"
                                        : "quelbra: stopped";
      break;
  }
  run.d = BytesIfThere(file, outcome.d);
  run.b = BytesIfThere(file, outcome.b);
  run.t = BytesIfThere(file, outcome.t);
  if (outcome.newLeft) run.shipped = BytesOf(file, Of(Kind::Shipped));
  return run;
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

std::string Summary(const Outcome& outcome) {
  std::string text = "status " + std::to_string(outcome.status) + (outcome.mayRefuse ? "|4" : "") + " [" +
                     Join(outcome.tokens) + "] D=" + NameOf(outcome.d) + " B=" + NameOf(outcome.b) +
                     " T=" + NameOf(outcome.t);
  if (outcome.newLeft) text += " new";
  if (outcome.told != Told::Nothing) text += std::string(" ") + kToldNames[static_cast<int>(outcome.told)];
  return text;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Where the run differs from what the rules say.
std::vector<std::string> Mismatches(const Combination& c, const Outcome& expected, const Observed& run) {
  const FileKind& file = c.File();
  std::vector<std::string> problems;
  const Observed before = Before(c);
  const bool unchanged =
      run.d == before.d && run.b == before.b && run.t == before.t && run.shipped == before.shipped;
  if (expected.mayRefuse && run.status == 4 && unchanged) return problems;
  const Observed foreseen = Foreseen(c, expected);
  if (run.status != expected.status) problems.push_back("status");
  if (run.tokens != expected.tokens) problems.push_back("lines");
  if (run.d != foreseen.d || run.b != foreseen.b || run.t != foreseen.t ||
      run.shipped.has_value() != expected.newLeft) {
    problems.push_back("files");
  }
  const std::string d = file.Named(".dat");
  const std::string b = file.Named(".bkp");
  bool told = true;
  switch (expected.told) {
    case Told::Nothing:
      // Where only the backup holds data, a hint to put it back does no harm, nor one to ship the
      // .new files again where there is nothing to install.
      told = run.errors.empty() ||
             (OutputLines(run.errors).size() == 1 &&
              ((c.d.kind == Kind::Absent && Contains(run.errors, "mv " + b + " " + d)) ||
               (!c.newFile && c.t.kind == Kind::Absent &&
                Contains(run.errors, ": ship the .new files of v4.7a again and run quelbra --from="))));
      break;
    case Told::KeptGrown:
      told = Contains(run.errors, "quelbra: kept " + d + " as it is: it begins with the upgrade of " + b);
      break;
    case Told::KeptBoth:
      told = Contains(run.errors, "quelbra: kept " + d + " and " + b + " as they are");
      break;
    case Told::KeptFits:
      told = Contains(run.errors, "quelbra: kept " + d + " as it is: it fits");
      break;
    case Told::PutBackHint:
      told = Contains(run.errors, "mv " + b + " " + d);
      break;
    case Told::Stop:
      told = Contains(run.errors, "quelbra: ");
      break;
    case Told::RefusedInstall:
      told = Contains(run.errors, "quelbra: ") && Contains(run.errors, "mv " + b + " " + d);
      break;
  }
  if (!told) problems.push_back("stderr");
  return problems;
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

// What must hold whatever the rules say, on the bytes before and after: nothing of D or B lost, the
// data name holding nothing new, each upgrade and "already" line true, a stop that changes nothing
// (scripted) or leaves earlier steps done (by keys), and a whole copy that fits upgraded.
std::vector<std::string> BrokenInvariants(const Combination& c, const Observed& run) {
  const FileKind& file = c.File();
  const Observed before = Before(c);
  std::vector<std::string> broken;
  const std::vector<std::optional<std::string>> after = {run.d, run.b, run.t};
  const auto somewhere = [&](const std::vector<std::string>& candidates) {
    return std::any_of(after.begin(), after.end(), [&](const auto& bytes) {
      return bytes && std::find(candidates.begin(), candidates.end(), *bytes) != candidates.end();
    });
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
  // What the data name may hold.
  if (run.d) {
    std::vector<std::string> allowed = Descendants(file, before.d);
    std::vector<std::string> fromBackup = Descendants(file, before.b);
    if (!fromBackup.empty() && before.b != before.d) fromBackup.erase(fromBackup.begin());
    allowed.insert(allowed.end(), fromBackup.begin(), fromBackup.end());
    if (before.shipped) allowed.push_back(*before.shipped);
    if (std::find(allowed.begin(), allowed.end(), *run.d) == allowed.end())
      broken.push_back("D holds a new file");
  } else if (before.d) {
    broken.push_back("D gone");
  }
  // Each line about the file, step by step.
  std::set<std::string> current;
  if (before.d) current.insert(*before.d);
  bool anyUpgrade = false;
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
    } else {
      bool already = false;
      for (int k = step; k < file.Last(); ++k) {
        const auto result = StepResult(file, k, before.b);
        if (result && current.count(*result) != 0) already = true;
      }
      if (!already) broken.push_back("\"already\" where D is no step's result from B");
    }
  }
  if (anyUpgrade && (!run.d || current.count(*run.d) == 0))
    broken.push_back("an upgrade line, but D no result");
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
  const std::vector<int> checks = file.Checks(c.release);
  const auto fits = [&](const Content& content) {
    return content.stage == file.Last() ||
           std::find(checks.begin(), checks.end(), content.stage) != checks.end();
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

// The state a run left, as a combination for the next run.
Combination Then(const Combination& c, const Outcome& outcome) {
  Combination next = c;
  next.d = outcome.d;
  next.b = outcome.b;
  next.t = outcome.t;
  next.backupIsData = next.temporaryIsData = next.temporaryIsBackup = false;
  return next;
}

// The facts that the rules read, told from the labels, hold for the bytes.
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
      for (const Content& r : contents) {
        const std::string bytesR = BytesOf(file, r);
        const std::string what = NameOf(a) + " against " + NameOf(r);
        for (int step = 0; step < file.Last(); ++step) {
          const auto result = StepResult(file, step, bytesR);
          EXPECT_EQ(IsStep(file, a, step, r), result && *result == bytesA) << what << ", step " << step;
        }
        const bool prefix = bytesA.size() < bytesR.size() && bytesR.starts_with(bytesA);
        EXPECT_EQ(ProperPrefix(a, r), prefix) << what;
        bool zerosMatch = bytesA.size() <= bytesR.size() && !bytesR.starts_with(bytesA);
        for (std::size_t i = 0; zerosMatch && i < bytesA.size(); ++i) {
          zerosMatch = bytesA[i] == bytesR[i] || bytesA[i] == '\0';
        }
        EXPECT_EQ(TornVersion(a, r), zerosMatch) << what;
        EXPECT_EQ(BeginsWithAndLonger(a, r), bytesA.size() > bytesR.size() && bytesA.starts_with(bytesR))
            << what;
      }
    }
  }
}

// The rules themselves keep the invariants, and converge: run again on what they leave, they
// change nothing.
TEST(RerunStates, TheRulesKeepTheInvariants) {
  std::vector<std::string> failures;
  for (const Combination& c : Combinations()) {
    const Outcome outcome = Expect(c);
    std::vector<std::string> broken = BrokenInvariants(c, Foreseen(c, outcome));
    const Outcome again = Expect(Then(c, outcome));
    if (again.status == 0 && (again.d != outcome.d || again.b != outcome.b || again.t != outcome.t)) {
      broken.push_back("a second run changes " + Summary(again));
    }
    if (!broken.empty()) {
      failures.push_back(Describe(c) + " | rules: " + Join(outcome.rows, ", ") + " -> " + Summary(outcome) +
                         " | " + Join(broken, "; "));
    }
  }
  std::cout << "[rerun states] " << Combinations().size() << " combinations in all\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " combinations where the rules break an invariant:\n"
                                << Join(failures, "\n");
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

// The run does what the rules say and keeps the invariants, and a second run with the .new file
// shipped again changes no .dat, .bkp or .tmp file.
TEST_P(RerunStates, RunsAsTheRulesSayAndChangeNothingWhenRunAgain) {
  const Shard shard = GetParam();
  const ScratchDir scratch;
  std::vector<std::string> failures;
  int checked = 0;
  int inGroup = 0;
  int member = 0;
  for (const Combination& c : Combinations()) {
    if (!shard.InGroup(c) || inGroup++ % shard.parts != shard.part) continue;
    // The sanitizer build runs the program some ten times slower: it samples the combinations.
    if (member++ % kEveryNthCombination != 0) continue;
    ++checked;
    const FileKind& file = c.File();
    const fs::path dir = scratch / std::to_string(checked);
    fs::create_directory(dir);
    const fs::path d = dir / file.Named(".dat");
    const fs::path b = dir / file.Named(".bkp");
    const fs::path t = dir / file.Named(".tmp");
    const fs::path shipped = dir / file.Named(".new");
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
    make(shipped, before.shipped);

    RunOptions options = ThroughPipe(c.scripted ? "" : "Y" + std::to_string(c.release));
    if (c.scripted) options.arguments = {"--yes", std::string("--from=") + kReleaseOptions[c.release - 1]};
    const RunResult result = RunProgram(dir, options);
    Observed run;
    run.status = result.exitStatus;
    run.tokens = TokensOf(file, result.output);
    run.errors = result.errors;
    run.d = ReadIfThere(d);
    run.b = ReadIfThere(b);
    run.t = ReadIfThere(t);
    run.shipped = ReadIfThere(shipped);

    const Outcome expected = Expect(c);
    std::vector<std::string> problems = Mismatches(c, expected, run);
    const std::vector<std::string> broken = BrokenInvariants(c, run);
    problems.insert(problems.end(), broken.begin(), broken.end());

    if (c.newFile && !run.shipped) make(shipped, before.shipped);
    const RunResult again = RunProgram(dir, options);
    if (ReadIfThere(d) != run.d || ReadIfThere(b) != run.b || ReadIfThere(t) != run.t) {
      problems.push_back("the second run changed " + NameOfBytes(file, run.d) + "," +
                         NameOfBytes(file, run.b) + "," + NameOfBytes(file, run.t) + " into " +
                         NameOfBytes(file, ReadIfThere(d)) + "," + NameOfBytes(file, ReadIfThere(b)) + "," +
                         NameOfBytes(file, ReadIfThere(t)) + " (status " + std::to_string(again.exitStatus) +
                         ")");
    }
    if (!problems.empty()) {
      const std::vector<std::string> rulesBreak = BrokenInvariants(c, Foreseen(c, expected));
      if (!rulesBreak.empty()) problems.push_back("(the rules too: " + Join(rulesBreak, "; ") + ")");
      std::string errors =
          OutputLines(result.errors).empty() ? "" : " {" + OutputLines(result.errors)[0] + "}";
      failures.push_back(Describe(c) + " | rules: " + Join(expected.rows, ", ") + " -> " + Summary(expected) +
                         " | run: " + Summary(file, run) + errors + " | " + Join(problems, "; "));
    }
    fs::remove_all(dir);
  }
  RecordProperty("combinations", checked);
  std::cout << "[rerun states] " << checked << " combinations checked, " << failures.size() << " failed\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << checked << " combinations fail:\n"
                                << Join(failures, "\n");
}

INSTANTIATE_TEST_SUITE_P(Shards, RerunStates, ::testing::ValuesIn(Shards()),
                         [](const auto& info) { return NameOf(info.param); });

}  // namespace
}  // namespace quelbra::test
