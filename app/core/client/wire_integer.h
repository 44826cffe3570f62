// Integer fields of the daemon's forms. The daemon writes integer literals,
// but a whole number written with a fraction (7.0) means the same and is
// accepted; 7.5, a value outside the field's range, or anything that is not a
// number fails the field and with it the record.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

#include "support/json/decode.h"
#include "support/json/errors.h"
#include "support/json/value.h"
#include "support/result.h"

namespace app {

template <std::integral T>
Result<T> readInteger(const json::Value& v) {
    if (!v.is_double()) return json::read<T>(v);
    const double d = v.as_double();
    const std::string_view name = json::detail::integer_name<T>();
    if (!std::isfinite(d) || std::trunc(d) != d) return json::invalid_type(v, name);
    // Both bounds are powers of two (or zero), so exact as doubles.
    const double low = static_cast<double>(std::numeric_limits<T>::min());
    const double high = std::ldexp(1.0, std::numeric_limits<T>::digits);
    if (d < low || d >= high) return json::invalid_value(v, name);
    return static_cast<T>(d);
}

}  // namespace app
