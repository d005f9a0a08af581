// An allocation made to fail, as where memory has run out, for the Windows build's in-process
// tests: linking this in replaces the program's operator new.
#pragma once

namespace quelbra::test {

// The next allocation throws std::bad_alloc; false lets it succeed again.
void FailNextAllocation(bool fail = true);

}  // namespace quelbra::test
