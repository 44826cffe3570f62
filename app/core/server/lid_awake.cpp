#include "app/core/server/lid_awake.h"

#include "app/core/server/server_pane_model.h"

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
    Result<void> done = power_.keepAwake(on);
    if (done.ok()) {
        applied_ = on;
        failure_.reset();
    } else {
        failure_ = done.error();
    }
}

Result<void> LidAwake::setEnabled(bool on) {
    // A switch that turns on and holds nothing would promise what the
    // computer does not do.
    if (on) {
        if (Result<void> ready = power_.available(); !ready.ok()) return ready.error();
    }
    defaults_.setBoolean(kStayAwakeWithLidClosed, on);
    failure_.reset();  // only this switch's own attempt counts
    apply(false);
    if (on && failure_ && applied_ != true) {
        Error refused = *failure_;
        defaults_.setBoolean(kStayAwakeWithLidClosed, false);
        apply(false);
        return refused;
    }
    return {};
}

}  // namespace app
