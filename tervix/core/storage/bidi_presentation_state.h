// Bidirectional-text settings: the per-line, per-buffer and per-terminal
// bidi state, and the view's policy for honouring it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tervix {

enum class BidiSupportMode : std::uint8_t { implicit, explicit_ };

enum class BidiDirection : std::uint8_t { leftToRight, rightToLeft };

enum class BidiPresentationMode : std::uint8_t {
    implicitLeftToRight,
    implicitRightToLeft,
    implicitAutoLeftToRight,
    implicitAutoRightToLeft,
    explicitLeftToRight,
    explicitRightToLeft,
};

// respectTerminal lays rows out by their bidi state; legacyLeftToRight shows
// every row in logical order whatever its state.
enum class BidiHostPolicy : std::uint8_t { respectTerminal, legacyLeftToRight };

// Stored in every buffer line, so it stays four one-byte fields in this order.
struct BidiPresentationState {
    BidiSupportMode supportMode = BidiSupportMode::implicit;
    bool autodetectDirection = true;
    BidiDirection fallbackDirection = BidiDirection::leftToRight;
    bool boxMirroring = false;

    constexpr BidiPresentationState() = default;
    constexpr BidiPresentationState(BidiSupportMode support, bool autodetect,
                                    BidiDirection fallback, bool mirroring)
        : supportMode(support),
          autodetectDirection(autodetect),
          fallbackDirection(fallback),
          boxMirroring(mirroring) {}

    // implicit, autodetect on, left to right, no box mirroring.
    static constexpr BidiPresentationState defaultState() { return {}; }

    // 2 * k + d: k = 2 for explicit, else 1 with autodetect, else 0; d = 1
    // for right to left. The mirroring flag does not take part.
    constexpr BidiPresentationMode presentationMode() const {
        const int k = supportMode == BidiSupportMode::explicit_ ? 2 : (autodetectDirection ? 1 : 0);
        const int d = fallbackDirection == BidiDirection::rightToLeft ? 1 : 0;
        return static_cast<BidiPresentationMode>(2 * k + d);
    }

    friend constexpr bool operator==(const BidiPresentationState&,
                                     const BidiPresentationState&) = default;
};

static_assert(sizeof(BidiPresentationState) == 4);

// Combines the fields in declaration order.
inline std::size_t hashValue(const BidiPresentationState& state) {
    std::size_t h = 0;
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(static_cast<std::size_t>(state.supportMode));
    mix(static_cast<std::size_t>(state.autodetectDirection));
    mix(static_cast<std::size_t>(state.fallbackDirection));
    mix(static_cast<std::size_t>(state.boxMirroring));
    return h;
}

}  // namespace tervix

template <>
struct std::hash<tervix::BidiPresentationState> {
    std::size_t operator()(const tervix::BidiPresentationState& state) const noexcept {
        return tervix::hashValue(state);
    }
};
