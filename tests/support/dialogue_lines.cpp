/*
 * Builds the expected screen text of a run as lists of coloured lines. Private helpers supply the
 * text above the two questions, and the public functions add the question itself in one of three
 * endings: with an echoed key, still waiting for a key, or ended without one. Join chains such
 * blocks in the order given, which is how AcceptedDialogue makes up a longer stretch of output.
 */
#include "support/dialogue_lines.h"

namespace quelbra::test {

namespace {

constexpr int kWhite = 15;
constexpr int kYellow = 14;
constexpr int kMagenta = 13;
constexpr int kGrey = 7;

// Both questions end in a space because the echo is appended directly: Menu("1") ends in "(4)New
// Install: 1".
const char kConfirmationQuestion[] = "this conversion program which will then rename all new .dat files: ";
const char kMenuQuestion[] = "(1)v4.4a, (2)v4.5a, (3)v4.6a, (4)New Install: ";

Lines ConfirmationBefore() {
  return {
      NewColour(kWhite, "Converts/creates v4.4a, v4.5a, and v4.6a files to v4.7a."),
      NewColour(kYellow, "This program does not convert any versions previous to v4.4a."),
      NewColour(kWhite, "If you are sure about converting, then press Y to continue,"),
      SameColour(kWhite, "otherwise exit to Dos and delete all .dat files, then restart"),
  };
}

Lines MenuBefore() {
  return {
      NewColour(kYellow, "This program will now convert a selected version from the following:"),
      NewColour(kWhite, "Enter version number upgrading from:"),
  };
}

}  // namespace

Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  // Lines are copied in argument order, so the result does not depend on the parts afterwards; an
  // empty part adds nothing.
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Lines Banner() { return {NewColour(kWhite, "Quelbra for v4.7a:")}; }

Lines NothingToInstall() {
  return {NewColour(kYellow, "No new data files found."), NewColour(kGrey, "Exiting to system.")};
}

Lines Confirmation(const std::string& echo) {
  Lines lines = ConfirmationBefore();
  // The text above ends in white, so the question continues with SameColour. Only this line is
  // marked with the cursor.
  lines.push_back(SameColour(kWhite, kConfirmationQuestion + echo).WithCursor());
  return lines;
}

Lines ConfirmationUnanswered() {
  Lines lines = ConfirmationBefore();
  // Unended is the sole difference from ConfirmationInputEnded.
  lines.push_back(SameColour(kWhite, kConfirmationQuestion).WithCursor().Unended());
  return lines;
}

Lines Menu(const std::string& echo) {
  Lines lines = MenuBefore();
  lines.push_back(SameColour(kWhite, kMenuQuestion + echo).WithCursor());
  return lines;
}

Lines MenuUnanswered() {
  Lines lines = MenuBefore();
  lines.push_back(SameColour(kWhite, kMenuQuestion).WithCursor().Unended());
  return lines;
}

Lines ConfirmationInputEnded() {
  Lines lines = ConfirmationBefore();
  // Gives the same lines as Confirmation with an empty echo.
  lines.push_back(SameColour(kWhite, kConfirmationQuestion).WithCursor());
  return lines;
}

Lines MenuInputEnded() {
  Lines lines = MenuBefore();
  lines.push_back(SameColour(kWhite, kMenuQuestion).WithCursor());
  return lines;
}

Lines Refusal() { return {NewColour(kGrey, "Exiting to system:")}; }

Lines Closing() {
  return {NewColour(kYellow, "Data files converted/created to v4.7a."),
          NewColour(kGrey, "Exiting to system.")};
}

Line Renamed(const std::string& newName, const std::string& targetName) {
  return NewColour(kMagenta, "File " + newName + " renamed to " + targetName);
}

Line Upgraded(const std::string& message) { return NewColour(kMagenta, message); }

Line CriticalError(int number) {
  // Appended, not `"x" + std::string`, which g++ 12 at -O3 misreads as an overlapping copy.
  std::string text = "Critical error ";
  // The sign takes the place of a leading space, so 5 gives "Critical error  5 !" with two spaces
  // and -5 gives "Critical error -5 !".
  text.append(number < 0 ? "-" : " ").append(std::to_string(number < 0 ? -number : number)).append(" !");
  return NewColour(kWhite, text);
}

Line StopReason(const std::string& reason) { return NewColour(kGrey, "quelbra: " + reason); }

Lines AcceptedDialogue(const std::string& versionKey) {
  // The confirmation echo is fixed to a capital Y; only the menu echo varies.
  return Join({Banner(), Confirmation("Y"), Menu(versionKey)});
}

}  // namespace quelbra::test
