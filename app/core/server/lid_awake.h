// Keeping the computer running with its lid closed while it is on mains
// power, when the person asked for it ("stayAwakeWithLidClosed"). The
// power system holds a lid-switch inhibitor while this is wanted; when it
// stops being wanted with the lid closed (power unplugged, option turned
// off), the computer is sent to sleep at once, as closing the lid would
// have done.
#pragma once

#include <optional>

#include "app/core/config/user_defaults.h"
#include "support/result.h"

namespace app {

class PowerSystem {
  public:
    virtual ~PowerSystem() = default;
    // Whether the services behind the other calls answer; why not, when
    // they do not.
    virtual Result<void> available() = 0;
    virtual bool onPower() = 0;
    virtual bool lidClosed() = 0;
    // Takes or lets go of the inhibitor.
    virtual Result<void> keepAwake(bool on) = 0;
    virtual void sleepNow() = 0;
};

class LidAwake {
  public:
    LidAwake(PowerSystem& power, UserDefaults& defaults) : power_(power), defaults_(defaults) {}

    // Launch: applies the setting whatever was applied before.
    void start() { apply(true); }
    // Power or lid changed, or the option did.
    void apply(bool force);
    // The option's switch: stores it, then applies it. Turning it on where
    // the power system is missing, or refuses to hold the lid switch, fails
    // with the reason and leaves the option off.
    Result<void> setEnabled(bool on);
    // Quitting passes false.
    void set(bool on);

    bool enabled() const;
    const std::optional<bool>& applied() const { return applied_; }

  private:
    PowerSystem& power_;
    UserDefaults& defaults_;
    std::optional<bool> applied_;
    // Why the last switch of the inhibitor failed.
    std::optional<Error> failure_;
};

}  // namespace app
