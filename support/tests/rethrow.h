// The completion handler of a spawned coroutine in tests: its failure fails the test.
#pragma once

#include <exception>

namespace support::testing {

inline void rethrow(std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
}

}  // namespace support::testing
