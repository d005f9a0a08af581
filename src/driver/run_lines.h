// The lines with which a run reports what it did to the files: shown on the console, or, while a
// plan plays the run, handed to the plan.
#pragma once

#include <string_view>

#include "platform/console.h"

namespace quelbra {

enum class RunLineKind {
  File,    // what happened to one file: the operations that led to it belong to it
  Notice,  // anything else: an owner refused, a critical error
  End,     // the closing lines of a run that ends normally
};

// One line in a colour of the palette, on black.
void ShowRunLine(Colour colour, std::string_view text, RunLineKind kind = RunLineKind::Notice);

// A line for standard error that a run shows beside its lines ("quelbra: kept users.dat ...").
void ShowRunErrorLine(std::string_view text);

using RunLineSink = void (*)(Colour colour, std::string_view text, RunLineKind kind);
// From here on the lines go to the sink instead (nullptr: to the console again); where
// `errorLinesToo`, the lines for standard error go nowhere.
void DivertRunLines(RunLineSink sink, bool errorLinesToo = false);

}  // namespace quelbra
