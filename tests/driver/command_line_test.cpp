/*
 * Checks the command-line parser against tables, in which a row gives the arguments and what the
 * parser must make of them. The arguments go through WithProgramName to ParseCommandLine, whose
 * result holds both a problem text, empty when the line is accepted, and the line as read. Rows
 * for good lines compare the fields of that line, rows for bad ones the exact words of the
 * problem. Rules that tie one option to another have a table of their own, because there the same
 * option is accepted or refused depending on what stands beside it.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace quelbra {
namespace {

// json and force are left out of these rows and of the comparison; tests of their own cover them.
struct ParseCase {
  std::vector<std::string> arguments;  // after the program's name
  Action action;
  bool yes;
  std::string fromKey;  // the menu key that --from stands for, or empty
  std::vector<std::string> directories;
  // The brackets keep the argument boundaries visible in a failure: "--from", "4.5a" shows as
  // [--from][4.5a].
  friend std::ostream& operator<<(std::ostream& out, const ParseCase& c) {
    for (const auto& argument : c.arguments) out << "[" << argument << "]";
    return out;
  }
};

// The parser expects the program's name in front, as in argv; the rows leave it out so that they
// show just what a user types.
std::vector<std::string> WithProgramName(const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {"quelbra"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return all;
}

class ParseCommandLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, ReadsEveryOptionInEveryForm) {
  const ParseCase& row = GetParam();

  const ParsedCommandLine parsed = ParseCommandLine(WithProgramName(row.arguments));

  EXPECT_EQ(parsed.problem, "");
  EXPECT_EQ(parsed.line.action, row.action);
  EXPECT_EQ(parsed.line.yes, row.yes);
  // from is null when no --from was given, so it is tested before key is read; the empty string
  // stands for that case in the rows.
  EXPECT_EQ(parsed.line.from == nullptr ? "" : std::string(parsed.line.from->key), row.fromKey);
  EXPECT_EQ(parsed.line.directories, row.directories);
}

using enum Action;
// Rules that single rows hold: of two --from the last wins, while a second -C adds a directory, in
// the order given. A release is matched without regard to case and with or without the v. -C takes
// the next argument whatever it looks like, even -y, and within a bundle the rest of the argument,
// so -yCgame means -y and -C game.
const ParseCase kCases[] = {
    {{}, Upgrade, false, "", {}},
    {{"-h"}, Help, false, "", {}},
    {{"--help"}, Help, false, "", {}},
    {{"/?"}, Help, false, "", {}},
    {{"--version"}, Version, false, "", {}},
    {{"-n"}, Plan, false, "", {}},
    {{"--plan"}, Plan, false, "", {}},
    {{"--dry-run"}, Plan, false, "", {}},
    {{"-y"}, Upgrade, true, "", {}},
    {{"--yes"}, Upgrade, true, "", {}},
    {{"--from=4.4a"}, Upgrade, false, "1", {}},
    {{"--from", "4.5a"}, Upgrade, false, "2", {}},
    {{"--from=V4.6A"}, Upgrade, false, "3", {}},
    {{"--from=NEW"}, Upgrade, false, "4", {}},
    {{"--from=v4.4a", "--from=4.5a"}, Upgrade, false, "2", {}},
    {{"-C", "game"}, Upgrade, false, "", {"game"}},
    {{"-Cgame"}, Upgrade, false, "", {"game"}},
    {{"--directory=game"}, Upgrade, false, "", {"game"}},
    {{"--directory", "game"}, Upgrade, false, "", {"game"}},
    {{"-C", "a", "-C", "b"}, Upgrade, false, "", {"a", "b"}},
    {{"-yn", "--from", "4.4a"}, Plan, true, "1", {}},
    {{"-yCgame"}, Upgrade, true, "", {"game"}},
    {{"-C", "-y"}, Upgrade, false, "", {"-y"}},
    {{"--yes", "--"}, Upgrade, true, "", {}},
    // --help wins over everything, --version over the plan, whatever the order.
    {{"--plan", "--version", "--help"}, Help, false, "", {}},
    {{"--plan", "--version"}, Version, false, "", {}},
    // A long option by any unambiguous prefix, its value joined or apart.
    {{"--dir=game"}, Upgrade, false, "", {"game"}},
    {{"--di", "game"}, Upgrade, false, "", {"game"}},
    {{"--dry"}, Plan, false, "", {}},
    {{"--p"}, Plan, false, "", {}},
    {{"--ver"}, Version, false, "", {}},
    {{"--h"}, Help, false, "", {}},
    {{"--y", "--fr=4.5a"}, Upgrade, true, "2", {}},
    {{"--fr", "new"}, Upgrade, false, "4", {}},
};

INSTANTIATE_TEST_SUITE_P(Options, ParseCommandLineTest, ::testing::ValuesIn(kCases));

TEST(ParseCommandLine, ForceIsAnOptionOfItsOwn) {
  // --fo is the shortest form that works, as --f would also fit --from. --yes goes along because
  // --force by itself is a problem. The first list names its type, from which the element type of
  // the outer braces is deduced.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--yes", "--force"}, {"--fo", "-y"}, {"--forc", "--from=4.4a", "-y"}}) {
    const ParsedCommandLine parsed = ParseCommandLine(WithProgramName(arguments));
    EXPECT_EQ(parsed.problem, "");
    EXPECT_TRUE(parsed.line.force);
    EXPECT_TRUE(parsed.line.yes);
  }
  EXPECT_FALSE(ParseCommandLine(WithProgramName({"--yes"})).line.force);
}

// Options that shape another mode, judged once every argument is read: alone, --force would
// change nothing of a run by keys (only a scripted run and a plan go on where the data files
// contradict the release), and --json without a plan would be ignored; so each is a bad command
// line there, but beside --help or --version neither is an error.
TEST(ParseCommandLine, ForceAndJsonGoWithTheModesTheyShape) {
  const struct {
    std::vector<std::string> arguments;
    Action action;
    std::string problem;
    bool json = false;
  } cases[] = {
      {{"--force"}, Upgrade, "--force goes with --yes or --plan"},
      {{"--force", "--from=4.4a", "-C", "game"}, Upgrade, "--force goes with --yes or --plan"},
      {{"--force", "--yes"}, Upgrade, ""},
      {{"--force", "-n", "--from=4.4a"}, Plan, ""},
      {{"--force", "--help"}, Help, ""},
      {{"--version", "--force"}, Version, ""},
      // The first problem of the arguments is the one named.
      {{"--force", "--frm"}, Upgrade, "unknown option '--frm'"},
      {{"--plan"}, Plan, ""},
      {{"--plan", "--json"}, Plan, "", true},
      {{"--json", "-n", "--from=4.4a", "--force"}, Plan, "", true},
      {{"--js", "--dry"}, Plan, "", true},
      {{"--json"}, Upgrade, "--json goes with --plan"},
      {{"--yes", "--json", "--from=4.4a"}, Upgrade, "--json goes with --plan"},
      {{"--json", "--help"}, Help, "", true},
      {{"--version", "--json"}, Version, "", true},
      {{"--json", "--frm"}, Upgrade, "unknown option '--frm'"},
  };
  // The names bind to the members by position, so they must follow the order in the struct.
  for (const auto& [arguments, action, problem, json] : cases) {
    const ParsedCommandLine parsed = ParseCommandLine(WithProgramName(arguments));
    EXPECT_EQ(parsed.problem, problem) << arguments.front() << " " << arguments.back();
    // With a problem, the row's action only fills its place and is not compared.
    if (problem.empty()) {
      EXPECT_EQ(parsed.line.action, action) << arguments.front() << " " << arguments.back();
      EXPECT_EQ(parsed.line.json, json) << arguments.front() << " " << arguments.back();
    }
  }
}

struct UsageErrorCase {
  std::vector<std::string> arguments;
  std::string problem;
  friend std::ostream& operator<<(std::ostream& out, const UsageErrorCase& c) {
    for (const auto& argument : c.arguments) out << "[" << argument << "]";
    return out;
  }
};

class UsageErrorTest : public ::testing::TestWithParam<UsageErrorCase> {};

TEST_P(UsageErrorTest, NamesTheProblem) {
  EXPECT_EQ(ParseCommandLine(WithProgramName(GetParam().arguments)).problem, GetParam().problem);
}

// --from takes a release name and not its menu key, so 1 is refused although 4.4a has that key.
// Prefixes heed case, a bundle names just the letter it does not know, and after -- an option's
// spelling counts as a plain argument. --j does resolve to --json and fails later, on the rule
// that this goes with --plan.
const UsageErrorCase kUsageErrors[] = {
    {{"--frm"}, "unknown option '--frm'"},
    {{"-x"}, "unknown option '-x'"},
    {{"-yx"}, "unknown option '-x'"},
    {{"--Help"}, "unknown option '--Help'"},
    {{"--from"}, "option '--from' needs a value"},
    {{"-C"}, "option '-C' needs a value"},
    {{"--directory"}, "option '--directory' needs a value"},
    {{"--from=4.3a"}, "option '--from' takes 4.4a, 4.5a, 4.6a or new, not '4.3a'"},
    {{"--from="}, "option '--from' takes 4.4a, 4.5a, 4.6a or new, not ''"},
    {{"--from", "1"}, "option '--from' takes 4.4a, 4.5a, 4.6a or new, not '1'"},
    {{"--yes=no"}, "option '--yes' takes no value"},
    {{"--help=me"}, "option '--help' takes no value"},
    {{"game"}, "unexpected argument 'game'"},
    {{"-"}, "unexpected argument '-'"},
    {{"--", "--yes"}, "unexpected argument '--yes'"},
    {{"--help", "extra"}, "unexpected argument 'extra'"},
    // Prefixes: of more than one option, or of none; the full name in the problems after it.
    {{"--d"}, "option '--d' is ambiguous; possibilities: '--directory' '--dry-run'"},
    {{"--d=game"}, "option '--d' is ambiguous; possibilities: '--directory' '--dry-run'"},
    {{"--versions"}, "unknown option '--versions'"},
    {{"--=game"}, "unknown option '--'"},
    {{"--He"}, "unknown option '--He'"},
    {{"--dir"}, "option '--directory' needs a value"},
    {{"--ye=no"}, "option '--yes' takes no value"},
    {{"--fro=4.3a"}, "option '--from' takes 4.4a, 4.5a, 4.6a or new, not '4.3a'"},
    {{"--f=4.5a"}, "option '--f' is ambiguous; possibilities: '--from' '--force'"},
    {{"--force=yes"}, "option '--force' takes no value"},
    {{"--json=yes"}, "option '--json' takes no value"},
    {{"--j"}, "--json goes with --plan"},
};

INSTANTIATE_TEST_SUITE_P(Options, UsageErrorTest, ::testing::ValuesIn(kUsageErrors));

}  // namespace
}  // namespace quelbra
