// The lines that a run of quelbra shows, as expected lines with their colours, for the
// end-to-end tests.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "support/screen.h"

namespace quelbra::test {

using Lines = std::vector<Line>;

Lines Join(std::initializer_list<Lines> parts);

Lines Banner();
Lines NothingToInstall();
// Explanation and confirmation question, the echo of the key behind the question.
Lines Confirmation(const std::string& echo);
// The same, cut off behind the question (no key came).
Lines ConfirmationUnanswered();
// The same, the question's line ended by the end of the input.
Lines ConfirmationInputEnded();
Lines Menu(const std::string& echo);
Lines MenuUnanswered();
Lines MenuInputEnded();
Lines Refusal();
Lines Closing();

Line Renamed(const std::string& newName, const std::string& targetName);
Line Upgraded(const std::string& message);  // a converter's message, e.g. "Spells.dat file upgraded ..."
Line CriticalError(int number);
// The line on standard error that follows a critical error, as a terminal shows it.
Line StopReason(const std::string& reason);

// A whole accepted dialogue: banner, confirmation with echo Y, menu with the given echo.
Lines AcceptedDialogue(const std::string& versionKey);

}  // namespace quelbra::test
