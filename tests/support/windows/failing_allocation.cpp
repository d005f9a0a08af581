/*
 * A flag armed by one call makes the following operator new throw std::bad_alloc, while other
 * allocations go through malloc and free.
 */
#include "support/windows/failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {

bool failNext = false;

}  // namespace

namespace quelbra::test {

void FailNextAllocation(bool fail) { failNext = fail; }

}  // namespace quelbra::test

void* operator new(std::size_t size) {
  if (failNext) {
    failNext = false;
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which would pass for a failure.
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
