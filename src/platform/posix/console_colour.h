// What the terminal's signal handlers need of the console (inside the POSIX platform layer).
#pragma once

namespace quelbra {

// Writes the colour sequence last set once more, after the terminal's colours were given back
// for a stop; nothing when no colour was set. Safe in a signal handler.
void RewriteColourInForce();

// Ends the line that the console left open (a question waiting for its key) on standard output,
// so that what follows starts a line of its own. Safe in a signal handler.
void EndOpenLine();

}  // namespace quelbra
