#include "driver/dialogue.h"

#include "platform/console.h"
#include "platform/directory.h"
#include "platform/end_run.h"
#include "platform/keys.h"
#include "platform/names.h"

namespace quelbra {

namespace {

// Status of a run whose input ended before it had both answers: it did nothing it was asked.
constexpr int kInputEnded = 3;

[[noreturn]] void Refuse() {
  SetTextColor(Colour::Grey, Colour::Black);
  PutLine("Exiting to system:");
  EndRun(0);
}

}  // namespace

std::string AwaitKey() {
  std::string key;
  while (key.empty()) {
    WaitForKeyboard();
    key = PollKey();
    if (key.empty() && InputEnded()) {
      // The question's line is ended, so that what follows (a prompt, the next run) starts a line
      // of its own; a log of the run says why it stopped there.
      PutLine("");
      PutErrorLine("quelbra: the input ended before both answers; nothing was changed");
      EndRun(kInputEnded);
    }
  }
  return key;
}

FromVersion OperatorDialogue(const DialogueAnswers& answers) {
  SetTextColor(Colour::White, Colour::Black);
  PutLine("Converts/creates v4.4a, v4.5a, and v4.6a files to v4.7a.");
  SetTextColor(Colour::Yellow, Colour::Black);
  PutLine("This program does not convert any versions previous to v4.4a.");
  SetTextColor(Colour::White, Colour::Black);
  PutLine("If you are sure about converting, then press Y to continue,");
  PutLine("otherwise exit to Dos and delete all .dat files, then restart");
  PutText("this conversion program which will then rename all new .dat files: ");
  ShowCursor();
  const std::string confirmation = answers.confirmation.empty() ? AwaitKey() : answers.confirmation;
  PutLine(KeyGlyphs(confirmation));
  if (LowerCase(confirmation) != "y") Refuse();

  SetTextColor(Colour::Yellow, Colour::Black);
  PutLine("This program will now convert a selected version from the following:");
  SetTextColor(Colour::White, Colour::Black);
  PutLine("Enter version number upgrading from:");
  PutText("(1)v4.4a, (2)v4.5a, (3)v4.6a, (4)New Install: ");
  ShowCursor();
  const std::string version = answers.version.empty() ? AwaitKey() : answers.version;
  PutLine(KeyGlyphs(version));
  if (version == "1") return FromVersion::V44a;
  if (version == "2") return FromVersion::V45a;
  if (version == "3") return FromVersion::V46a;
  if (version == "4") return FromVersion::NewInstall;
  Refuse();
}

}  // namespace quelbra
