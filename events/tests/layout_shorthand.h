// Layouts written in tests as compactly as the trees they stand for.
#pragma once

#include <utility>

#include "events/layout.h"

namespace events::testing {

inline constexpr Axis H = Axis::Horizontal;
inline constexpr Axis V = Axis::Vertical;

inline Layout B(const char* id) {
    return Layout(id);
}
inline Layout S(Axis axis, double ratio, Layout first, Layout second) {
    return Layout(axis, ratio, std::move(first), std::move(second));
}

}  // namespace events::testing
