/*
 * Turns the process's arguments into a CommandLine or one problem text, and holds the help text.
 * ParseCommandLine walks the arguments once from left to right, finds each option in kOptions,
 * then lets Stronger settle the action and Apply record the rest. The first problem ends the walk,
 * so a line returned with a problem holds only what came before it. Rules that join several
 * options wait until the walk is over, since options may come in any order.
 */
#include "driver/command_line.h"

#include <algorithm>
#include <array>

#include "platform/console.h"
#include "platform/directory.h"
#include "platform/names.h"

namespace quelbra {

namespace {

enum class Option { Help, Version, Directory, Yes, From, Force, Plan, Json };

// One spelling of an option, its dashes included. Spellings that share an Option value are
// synonyms, and only takesValue decides whether the parser looks for a value.
struct OptionName {
  std::string_view name;
  Option option;
  bool takesValue;
};

// One table for every platform: short options may be bundled (-yn) and take their value joined
// or as the next argument (-CDIR, -C DIR); long ones as --name=value or --name value.
constexpr std::array<OptionName, 14> kOptions = {{
    {"-h", Option::Help, false},
    {"--help", Option::Help, false},
    {"/?", Option::Help, false},
    {"--version", Option::Version, false},
    {"-C", Option::Directory, true},
    {"--directory", Option::Directory, true},
    {"-y", Option::Yes, false},
    {"--yes", Option::Yes, false},
    {"--from", Option::From, true},
    {"--force", Option::Force, false},
    {"-n", Option::Plan, false},
    {"--plan", Option::Plan, false},
    {"--dry-run", Option::Plan, false},
    {"--json", Option::Json, false},
}};

// Exact and case-sensitive, so -Y is not -y. The pointer leads into the constant table and stays
// valid for the whole run; null means no such spelling.
const OptionName* FindOption(std::string_view name) {
  const auto found =
      std::find_if(kOptions.begin(), kOptions.end(), [&](const OptionName& o) { return o.name == name; });
  return found == kOptions.end() ? nullptr : &*found;
}

std::string Quoted(std::string_view text) { return std::string("'").append(text).append("'"); }

// A long option by its name or, as getopt_long takes them, by an unambiguous prefix of it: the
// exact name wins, and prefixes naming one option (--dry-run and --plan are one) are that option.
// Gives the problem when there is none or more than one.
const OptionName* FindLongOption(std::string_view name, std::string& problem) {
  // Tried first so that a full name would still win if a longer option beginning with it were
  // added.
  if (const OptionName* exact = FindOption(name)) return exact;
  std::vector<const OptionName*> candidates;
  // The bare dashes, as left by --=x, would be a prefix of every long option; they are reported as
  // unknown instead.
  if (name.size() > 2) {
    for (const OptionName& option : kOptions) {
      if (option.name.starts_with("--") && option.name.starts_with(name)) candidates.push_back(&option);
    }
  }
  if (candidates.empty()) {
    problem = "unknown option " + Quoted(name);
    return nullptr;
  }
  // Compares options, not spellings: --fr leaves one candidate and passes, while --f leaves --from
  // and --force, which differ.
  const bool oneOption = std::all_of(candidates.begin(), candidates.end(), [&](const OptionName* o) {
    return o->option == candidates.front()->option;
  });
  // The table's full spelling goes back, so later messages name --from even where --fr was typed.
  if (oneOption) return candidates.front();
  problem = "option " + Quoted(name) + " is ambiguous; possibilities:";
  for (const OptionName* candidate : candidates) problem.append(" ").append(Quoted(candidate->name));
  return nullptr;
}

// Lower case comes first so that a capital V is dropped too: V4.4A becomes v4.4a, then 4.4a. Only
// one v is removed.
const Release* FindRelease(std::string_view text) {
  std::string name = LowerCase(text);
  if (name.starts_with('v')) name.erase(0, 1);
  return ReleaseWithOption(name);
}

// Records one option; gives the problem with it, or the empty text.
std::string Apply(CommandLine& line, const OptionName& option, std::string_view value) {
  switch (option.option) {
    // These three only choose the action, which Stronger has already recorded.
    case Option::Help:
    case Option::Version:
    case Option::Plan:
      break;
    case Option::Directory:
      // Every -C is kept, in the order typed; --from, by contrast, keeps its last value.
      line.directories.emplace_back(value);
      break;
    case Option::Yes:
      line.yes = true;
      break;
    case Option::Force:
      line.force = true;
      break;
    case Option::Json:
      line.json = true;
      break;
    case Option::From:
      line.from = FindRelease(value);
      if (line.from == nullptr) {
        return "option " + Quoted(option.name) + " takes " + ReleaseOptionsText() + ", not " + Quoted(value);
      }
      break;
  }
  return {};
}

// --help before --version before --plan, whatever their order.
Action Stronger(Action a, Option option) {
  // Options that choose no action count as Upgrade, the lowest rank, so they never change the
  // action found so far.
  const Action b = option == Option::Help      ? Action::Help
                   : option == Option::Version ? Action::Version
                   : option == Option::Plan    ? Action::Plan
                                               : Action::Upgrade;
  // Ranks are spelled out because the order of the enumerators in Action differs: Plan stands last
  // there but ranks below Help and Version.
  const auto rank = [](Action action) {
    return action == Action::Help ? 3 : action == Action::Version ? 2 : action == Action::Plan ? 1 : 0;
  };
  return rank(b) > rank(a) ? b : a;
}

}  // namespace

// Success is an empty problem; callers must look at it before using the line. With no arguments
// after the program's name the defaults come back, an upgrade that asks.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  CommandLine& line = parsed.line;
  // Records one option and tells whether the walk may go on. It overwrites the problem each time,
  // which is why callers must return at once on false.
  const auto use = [&](const OptionName& option, std::string_view value) {
    line.action = Stronger(line.action, option.option);
    parsed.problem = Apply(line, option, value);
    return parsed.problem.empty();
  };
  const auto missingValue = [&](std::string_view name) {
    parsed.problem = "option " + Quoted(name) + " needs a value";
    return parsed;
  };
  bool optionsEnded = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // Must be tested before the long options, which also begin with two dashes. After it every
    // further argument, even -y, falls through to the last branch and is refused.
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument.starts_with("--")) {
      // Only the first equals sign divides: --directory=a=b gives the value a=b. Without one,
      // substr takes the whole argument as the name.
      const auto equals = argument.find('=');
      const OptionName* option = FindLongOption(argument.substr(0, equals), parsed.problem);
      if (option == nullptr) return parsed;
      std::string_view value;
      // Tests for the sign, not for an empty value: --directory= passes an empty text on, while
      // --directory takes the next argument.
      if (equals != std::string_view::npos) {
        if (!option->takesValue) {
          parsed.problem = "option " + Quoted(option->name) + " takes no value";
          return parsed;
        }
        value = argument.substr(equals + 1);
      } else if (option->takesValue) {
        if (i + 1 == arguments.size()) return missingValue(option->name);
        // The next argument is taken whatever it looks like, so --from --yes reads --yes as the
        // release. Advancing i keeps it from being parsed again.
        value = arguments[++i];
      }
      if (!use(*option, value)) return parsed;
    } else if (!optionsEnded && argument.size() > 1 && (argument[0] == '-' || argument == "/?")) {
      if (argument == "/?") {
        // Dereferenced without a test, so the table must keep its /? row.
        if (!use(*FindOption(argument), {})) return parsed;
        continue;
      }
      // Walks the letters of a bundle: -yn records -y, then -n. A lone dash never gets here, being
      // too short for this branch.
      for (std::size_t j = 1; j < argument.size(); ++j) {
        const std::string name = {'-', argument[j]};
        const OptionName* option = FindOption(name);
        if (option == nullptr) {
          // The whole character, never a part of it.
          std::string shown = "-";
          shown.append(argument.substr(j, CharacterLength(argument, j)));
          parsed.problem = "unknown option " + Quoted(shown);
          return parsed;
        }
        if (!option->takesValue) {
          if (!use(*option, {})) return parsed;
          continue;
        }
        // All that follows the letter is its value: -yCgame is -y and then the directory game. No
        // equals sign is skipped, so -C=game names the directory =game.
        std::string_view value = argument.substr(j + 1);
        if (value.empty()) {
          if (i + 1 == arguments.size()) return missingValue(name);
          value = arguments[++i];
        }
        if (!use(*option, value)) return parsed;
        // The rest of the argument was the value or was empty; going on would read the value's
        // letters as options.
        break;
      }
    } else {
      parsed.problem = "unexpected argument " + Quoted(argument);
      return parsed;
    }
  }
  // Only a scripted run and a plan refuse a contradicted release, so alone it would do nothing:
  // an operator who typed it expects what it cannot give.
  if (line.force && !line.yes && line.action == Action::Upgrade)
    parsed.problem = "--force goes with --yes or --plan";
  else if (line.json && line.action == Action::Upgrade)
    parsed.problem = "--json goes with --plan";
  // With both --force and --json but neither --yes nor --plan, only the --force problem is told.
  // Beside --help or --version neither rule applies, as the action is no longer Upgrade.
  return parsed;
}

// Written by hand beside kOptions: a new option needs its line here, and a new long name can make
// the prefixes given as examples ambiguous. The releases come from ReleaseOptionsText, as in the
// --from problem.
std::vector<std::string> UsageLines() {
  return {
      "Usage: quelbra [OPTION]...",
      "Brings the game's six data files in the current directory to release v4.7a and",
      "installs the new release's *.new files. Without options it asks for a",
      "confirmation key and for the release that the data files come from.",
      "",
      "  -C DIR, --directory=DIR  work in DIR, as if started there",
      "  -y, --yes                answer the confirmation with Y; the run first",
      "                           plays its plan and changes nothing where that",
      "                           foresees a stop, or data files that contradict R",
      "      --from=R             answer the version question with release R:",
      "                           " + ReleaseOptionsText() + " (a leading v and any",
      "                           letter case accepted)",
      "      --force              with --yes or --plan: go on where data files",
      "                           contradict R (--f is ambiguous: write --fr or --fo)",
      "  -n, --plan, --dry-run    show the data files and, with --from, the run",
      "                           played with every change withheld; asks and",
      "                           changes nothing, holds no lock, and ends with the",
      "                           run's status (70 beside another run)",
      "      --json               with --plan: print the plan as one JSON object on",
      "                           one line",
      "  -h, --help, /?           show this help and exit",
      "      --version            show the version and exit",
      "",
      "A long option may be shortened to any unambiguous prefix (--dir, --dry).",
      "",
      "Exit status: 0 at a normal end (also with nothing to install, after a refused",
      "key, after --help or --version, and after a plan whose run would end",
      "normally); 1 when the work is done but not all of the output could be written",
      "(\"quelbra: write error: ...\" on standard error, unless the reader closed the",
      "pipe: quelbra --plan | head -1 gives 0 or 1, and no error line); 2 for a bad",
      "command line; 3 when the input ended before both answers, having done nothing;",
      "4 when a run with --yes, or a plan, refused a release that its data files",
      "contradict (one file alone, or the directory without a backup of an earlier",
      "upgrade), having changed nothing; after \"Critical error  NN !\" the error",
      "number NN (5 to 75), 70 also when another run of Quelbra is upgrading the",
      "directory or another program holds a data file that the run would rewrite;",
      "for a plan the status its run would end with; 255 when the memory ran out",
      "(\"quelbra: out of memory\").",
      "",
      "After \"Critical error  NN !\" a line on standard error says which operation",
      "failed on which file, and why. The error numbers are explained in the README's",
      "\"When something fails\" and in quelbra(1), DIAGNOSTICS.",
  };
}

}  // namespace quelbra
