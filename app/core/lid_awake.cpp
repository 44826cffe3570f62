#include "app/core/lid_awake.h"

#include "app/core/server_pane_model.h"

namespace app {

bool LidAwake::enabled() const {
    return defaults_.boolean(kStayAwakeWithLidClosed).value_or(false);
}

void LidAwake::apply(bool force) {
    const bool wanted = enabled() && power_.onPower();
    const std::optional<bool> old = applied_;
    if (!old || force || *old != wanted) set(wanted);
    if (old.value_or(false) && !wanted && power_.lidClosed()) power_.sleepNow();
}

void LidAwake::set(bool on) {
    if (power_.keepAwake(on)) applied_ = on;
}

Result<void> LidAwake::setEnabled(bool on) {
    defaults_.setBoolean(kStayAwakeWithLidClosed, on);
    apply(false);
    return {};
}

}  // namespace app
