// The terminal's modes: raw keys while the program runs, the previous mode on every way out.
#pragma once

namespace quelbra {

// Puts a terminal (or console) on standard input into raw mode without discarding typed-ahead
// keys, and arranges that termination signals (console control events on Windows, whose
// handler runs on a thread of its own) restore it first.
void StartTerminal();

// Leaves the terminal as it was found: its previous mode and the default colours.
// Safe to call more than once, from a signal handler and from another thread.
void RestoreTerminal();

// Gives the keyboard back its previous mode, leaving the colours alone.
void RestoreKeyboardMode();

[[nodiscard]] bool KeyboardIsTerminal();

}  // namespace quelbra
