// Counts the program's heap allocations (every malloc, so also operator new
// and Qt's own), for benchmarks that must show what a
// piece of work allocates.
#pragma once
#include <cstdint>

namespace bench {

struct AllocCount {
  uint64_t calls = 0;
  uint64_t bytes = 0;
};

// Allocations made so far by the calling thread.
AllocCount AllocationsOnThisThread();

}  // namespace bench
