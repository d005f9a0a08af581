#include "driver/dialogue.h"

#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/directory.h"
#include "platform/end_run.h"
#include "platform/keys.h"
#include "platform/names.h"

namespace quelbra {

namespace {

ExitStatus Refused() {
  SetTextColor(Colour::Grey, Colour::Black);
  PutLine("Exiting to system:");
  return ExitStatus::Done();
}

// The text of the next key press, never empty; nothing where the input ends first, and the line
// is ended.
std::optional<std::string> AwaitKey() {
  std::string key;
  while (key.empty()) {
    WaitForKeyboard();
    key = PollKey();
    if (key.empty() && InputEnded()) {
      // The question's line is ended, so that what follows (a prompt, the next run) starts a line
      // of its own; a log of the run says why it stopped there.
      PutLine("");
      PutErrorLine("quelbra: the input ended before both answers; nothing was changed");
      return std::nullopt;
    }
  }
  return key;
}

}  // namespace

std::variant<FromVersion, ExitStatus> OperatorDialogue(const DialogueAnswers& answers) {
  SetTextColor(Colour::White, Colour::Black);
  PutLine("Converts/creates " + ConvertedReleasesText() + " files to v4.7a.");
  SetTextColor(Colour::Yellow, Colour::Black);
  PutLine("This program does not convert any versions previous to v4.4a.");
  SetTextColor(Colour::White, Colour::Black);
  PutLine("If you are sure about converting, then press Y to continue,");
  PutLine("otherwise exit to Dos and delete all .dat files, then restart");
  PutText("this conversion program which will then rename all new .dat files: ");
  ShowCursor();
  const auto confirmation = answers.confirmation.empty() ? AwaitKey() : answers.confirmation;
  if (!confirmation) return ExitStatus::InputEnded();
  PutLine(KeyGlyphs(*confirmation));
  if (LowerCase(*confirmation) != "y") return Refused();

  SetTextColor(Colour::Yellow, Colour::Black);
  PutLine("This program will now convert a selected version from the following:");
  SetTextColor(Colour::White, Colour::Black);
  PutLine("Enter version number upgrading from:");
  std::string menu;
  for (const Release& release : Releases()) {
    if (!release.key.empty())
      menu.append(menu.empty() ? "" : ", ").append("(").append(release.key).append(")").append(release.name);
  }
  PutText(menu + ": ");
  ShowCursor();
  const auto key = answers.version.empty() ? AwaitKey() : answers.version;
  if (!key) return ExitStatus::InputEnded();
  const std::string& version = *key;
  PutLine(KeyGlyphs(version));
  const Release* release = ReleaseWithKey(version);
  if (release == nullptr) return Refused();
  return *release->fromVersion;
}

}  // namespace quelbra
