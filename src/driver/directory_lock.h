// One run at a time in a game directory.
#pragma once

namespace quelbra {

// Takes the directory's lock for the rest of the run; a plan, its changes withheld, only tests
// it and keeps nothing. Where another run holds it, says so and raises 70. The lock is tried a
// few times over a quarter of a second first, so that a plan's brief test never stops a run.
void KeepOtherRunsOut();

}  // namespace quelbra
