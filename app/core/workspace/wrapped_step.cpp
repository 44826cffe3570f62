/*
 * Finds an entry's position and steps from it in either direction by modular arithmetic.
 */
#include "app/core/workspace/wrapped_step.h"

#include <algorithm>

namespace app {

std::optional<std::string> wrappedStep(const std::vector<std::string>& order, const std::string& current, int step) {
    auto it = std::find(order.begin(), order.end(), current);
    // An empty list leaves here too, so n is never zero below.
    if (it == order.end()) return std::nullopt;
    const auto n = static_cast<long>(order.size());
    const long i = it - order.begin();
    // A C++ remainder can be negative: with n = 3, i = 0 and step = -1 it is -1, and adding n
    // gives 2.
    const long target = ((i + step) % n + n) % n;
    return order[static_cast<std::size_t>(target)];
}

}  // namespace app
