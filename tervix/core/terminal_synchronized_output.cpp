// DEC mode 2026: the host keeps showing the screen as it was until the
// program ends the update, then redraws it whole.
#include "tervix/core/terminal.h"

namespace tervix {

void Terminal::beginSynchronizedOutput() {
    const bool wasActive = synchronizedOutputActive_;
    synchronizedOutputActive_ = true;
    ++synchronizedOutputGeneration_;  // unsigned: wraps
    if (!wasActive) {
        if (auto d = delegate()) d->synchronizedOutputChanged(*this, true);
    }
}

void Terminal::endSynchronizedOutput() {
    if (!synchronizedOutputActive_) return;
    synchronizedOutputActive_ = false;
    updateRange(0);
    updateRange(rows_ - 1);
    if (auto d = delegate()) d->synchronizedOutputChanged(*this, false);
}

}  // namespace tervix
