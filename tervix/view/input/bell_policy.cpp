/*
 * Turns bell styles into tags and display names and back, and decides under one mutex whether a
 * bell may go out, by measuring the caller's clock against the last delivered bell.
 */
#include "tervix/view/input/bell_policy.h"

namespace tervix::view {

std::string_view bellStyleTagName(BellStyle style) {
    switch (style) {
        case BellStyle::none: return "none";
        case BellStyle::sound: return "sound";
        case BellStyle::visual: return "visual";
        case BellStyle::soundAndVisual: return "soundAndVisual";
    }
    return "none";
}

std::string_view bellStyleDisplayName(BellStyle style) {
    switch (style) {
        case BellStyle::none: return "None";
        case BellStyle::sound: return "Sound";
        case BellStyle::visual: return "Visual";
        case BellStyle::soundAndVisual: return "Sound and Visual";
    }
    return "None";
}

std::optional<BellStyle> bellStyleFromTagName(std::string_view tag) {
    // Searches by way of bellStyleTagName, so the two directions cannot disagree; an unknown tag
    // gives none.
    for (const BellStyle style : allBellStyles)
        if (bellStyleTagName(style) == tag) return style;
    return std::nullopt;
}

bool BellPolicy::shouldDeliver(std::uint64_t now) {
    std::lock_guard guard(lock_);
    // Unsigned subtraction: a clock that went back counts as long ago.
    if (style_ != BellStyle::none && (lastDeliveryNs_ == 0 || now - lastDeliveryNs_ > 99'999'999)) {
        // Only a delivered bell moves the window: after one at 1,000,000,000 ns, one at
        // 1,050,000,000 is suppressed and one at 1,100,000,000 goes out.
        lastDeliveryNs_ = now;
        return true;
    }
    // Counts bells silenced by style none too.
    ++suppressedCount_;
    return false;
}

void BellPolicy::setStyle(BellStyle style) {
    std::lock_guard guard(lock_);
    // Setting the same style again leaves the running limit alone.
    if (style_ == style) return;
    style_ = style;
    lastDeliveryNs_ = 0;
}

BellStyle BellPolicy::style() const {
    std::lock_guard guard(lock_);
    return style_;
}

int BellPolicy::suppressedCount() const {
    std::lock_guard guard(lock_);
    return suppressedCount_;
}

}  // namespace tervix::view
