// The scroll region and left/right margins, and the modes the cursor,
// editing and scrolling commands read. Other modes belong to their own
// subsystems and are not kept here.
#include <algorithm>

#include "tervix/core/terminal.h"

namespace tervix {

void Terminal::cmdSetScrollRegion(const CsiParameters& p) {
    Buffer& b = *buffer_;
    const int top = std::max(p[0] - 1, 0);
    int bottom = rows_;
    if (p.count() >= 2 && p[1] != 0 && p[1] <= rows_) bottom = p[1];
    if (top < bottom - 1) {
        b.setScrollTop(top);
        b.setScrollBottom(bottom - 1);
    }
    setCursor(0, 0);
}

void Terminal::cmdSetMargins(const CsiParameters& p) {
    Buffer& b = *buffer_;
    int right = p.count() >= 2 && p[1] != 0 ? p[1] - 1 : cols_ - 1;
    right = std::clamp(right, 0, cols_ - 1);
    const int left = std::min(std::max(p[0] - 1, 0), right);
    b.setMarginLeft(left);
    b.setMarginRight(right);
}

void Terminal::cmdSetMode(const CsiParameters& p, std::span<const std::uint8_t> collect, bool on) {
    const bool isPrivate = collect.size() == 1 && collect[0] == '?';
    if (!collect.empty() && !isPrivate) return;
    for (int value : p) {
        if (!isPrivate) {
            if (value == 4) setInsertMode(on);   // IRM
            if (value == 20) lineFeedMode = on;  // LNM
            continue;
        }
        switch (value) {
            case 6:  // DECOM
                originMode = on;
                setCursor(0, 0);
                break;
            case 7:  // DECAWM
                setWraparound(on);
                break;
            case 45:  // reverse wraparound
                reverseWraparound = on;
                break;
            case 69:  // DECLRMM
                setMarginMode(on);
                if (!on) {
                    buffer_->setMarginLeft(0);
                    buffer_->setMarginRight(cols_ - 1);
                }
                break;
            default:
                break;
        }
    }
}

}  // namespace tervix
