// Counts every heap allocation of a benchmark executable, its libraries'
// included, so benchmarks can report allocations per item next to throughput.
#pragma once

#include <cstdint>

namespace bench {

// Allocations made by operator new (all forms) since the program started.
std::uint64_t allocations();
// Those made by the calling thread alone, for a test whose program has
// threads of its own besides the path it measures.
std::uint64_t allocationsOfThisThread();

}  // namespace bench
