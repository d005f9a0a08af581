/*
 * The shorter overloads fill in a RunTimeError and pass it down to the first, so the check of the
 * error trap stands in one place.
 */
#include "platform/run_time_error.h"

#include <string>
#include <utility>

#include "platform/end_run.h"

namespace quelbra {

void Raise(RunTimeError error) {
  if (InErrorTrap()) EndInsideTheTrap();
  throw std::move(error);
}

void Raise(ErrorNumber number, ErrorCause cause, std::string reason) {
  Raise(RunTimeError{number, std::move(reason), cause});
}

void Raise(ErrorNumber number, ErrorCause cause) { Raise(number, cause, std::string(ErrorMeaning(number))); }

}  // namespace quelbra
