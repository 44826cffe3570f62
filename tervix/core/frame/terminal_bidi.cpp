/*
 * Finds a row's layout by a linear search in which the first matching pair wins.
 */
#include "tervix/core/frame/terminal_bidi.h"

namespace tervix {

BidiRowLayoutReference BidiParagraphResult::layout(int absoluteRow) const {
    for (const auto& [row, layout] : rowLayouts) {
        if (row == absoluteRow) return layout;
    }
    return nullptr;
}

}  // namespace tervix
