/*
 * Supplies bounds-checked views of parsed CSI parameters and the loop that gathers a parameter's
 * decimal digits.
 */
#include "tervix/core/csi_parameters.h"

namespace tervix {

namespace {
// Never freed, so an empty view's base stays valid for the process.
constexpr int kNoParameter = 0;
}  // namespace

CsiParameters CsiParameters::empty() {
    return {&kNoParameter, 0, 0};
}

CsiParameters CsiParameters::slice(int from, int to) const {
    if (from < 0 || from > to || to > count_) trap();
    // The shift moves the bit of parameter from to bit 0, so the mask stays aligned with the new
    // base.
    return {base_ + from, to - from, from < 64 ? colonMask_ >> from : 0};
}

void CsiParameters::trap() {
    __builtin_trap();
}

std::size_t CsiParameterStorage::digits(const std::uint8_t* bytes, std::size_t from,
                                        std::size_t end) {
    std::size_t i = from;
    // Past the parameter limit, digits are consumed but not stored.
    if (limitExceeded) {
        while (i < end && static_cast<unsigned>(bytes[i]) - unsigned{'0'} < 10u)
            ++i;
        return i;
    }
    // Resuming from the stored value lets a number continue across calls.
    int v = storage[count - 1];
    for (; i < end; ++i) {
        const unsigned d = bytes[i] - unsigned{'0'};
        if (d >= 10) break;
        // Clamping before the multiplication avoids overflow.
        v = v > kDigitBound[d] ? kMaxCsiParameterValue : v * 10 + static_cast<int>(d);
    }
    storage[count - 1] = v;
    return i;
}

}  // namespace tervix
