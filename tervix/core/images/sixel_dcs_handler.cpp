/*
 * Buffers the chunks that put() receives between hook() and unhook(), then decodes them in one go.
 * Once invalid_ is set, later chunks are ignored until the next hook().
 */
#include "tervix/core/images/sixel_dcs_handler.h"

#include "tervix/core/terminal/terminal.h"

namespace tervix {

SixelDcsHandler::SixelDcsHandler(Terminal& terminal, SixelLimits limits)
    : terminal_(terminal), decoder_(limits) {}

void SixelDcsHandler::hook(SequenceId /*id*/, const CsiParameters& /*parameters*/) {
    data_.clear();
    invalid_ = false;
}

void SixelDcsHandler::put(std::span<const std::uint8_t> data) {
    if (invalid_) return;
    // Tested before the insert, so data_ cannot grow past the limit; a total equal to it is
    // accepted.
    if (static_cast<std::int64_t>(data_.size() + data.size()) >
        decoder_.limits().maximumInputBytes) {
        drop();
        return;
    }
    data_.insert(data_.end(), data.begin(), data.end());
}

void SixelDcsHandler::unhook() {
    if (!invalid_ && !data_.empty()) {
        std::optional<SixelBitmap> bitmap = decoder_.decode(data_, terminal_.defaultAnsiColors());
        drop();  // the collected data goes before the bitmap is handed on
        if (bitmap) terminal_.deliverSixelBitmap(bitmap->rgba, bitmap->width, bitmap->height);
    }
    drop();
    invalid_ = false;
}

void SixelDcsHandler::drop() {
    invalid_ = true;
    // Swapping with an empty vector gives the capacity back, which clear() would keep.
    std::vector<std::uint8_t>().swap(data_);
}

}  // namespace tervix
