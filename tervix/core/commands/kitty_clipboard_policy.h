// Which directions of the kitty clipboard protocol programs may use.
#pragma once

#include <cstdint>

#include "tervix/core/storage/option_set.h"

namespace tervix {

// Empty by default: a host must widen it before any program may read or
// write the clipboard. Paste events need both members.
struct KittyClipboardPolicy : OptionSet<KittyClipboardPolicy, std::uint8_t> {
    using OptionSet::OptionSet;

    static const KittyClipboardPolicy read;
    static const KittyClipboardPolicy write;
    static const KittyClipboardPolicy all;
};

inline constexpr KittyClipboardPolicy KittyClipboardPolicy::read(std::uint8_t{1});
inline constexpr KittyClipboardPolicy KittyClipboardPolicy::write(std::uint8_t{2});
inline constexpr KittyClipboardPolicy KittyClipboardPolicy::all(std::uint8_t{3});

}  // namespace tervix
