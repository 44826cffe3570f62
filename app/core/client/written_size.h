// One entry of an attach reply's "sizes": from stream offset `at` on (an
// offset as the reply's "end" is), the terminal's output was written for a
// window of cols x rows. The first entry holds from the start of the reply's
// data; an older daemon sends none.
#pragma once

#include <cstdint>

#include "support/json/value.h"
#include "support/result.h"

namespace app {

struct WrittenSize {
    std::uint64_t at = 0;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;

    static Result<WrittenSize> read(const json::Value& value);
    json::Value toJson() const;

    friend bool operator==(const WrittenSize&, const WrittenSize&) = default;
};

}  // namespace app
