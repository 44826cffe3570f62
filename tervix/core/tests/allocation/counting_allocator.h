// Counts every heap allocation of the test executable it is linked into,
// so a test can prove that a path allocates nothing.
#pragma once

#include <cstdint>

namespace tervix::testing_support {

// Allocations made through operator new (all forms) since the program started.
std::uint64_t allocationCount();

}  // namespace tervix::testing_support
