// The power system of staying awake with the lid closed, on the system
// bus: UPower tells whether the computer runs on mains power and whether
// its lid is closed (and when either changes); logind holds the
// "handle-lid-switch" inhibitor, which ends with this process at the
// latest, and suspends on request. No privilege is needed.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <functional>

#include "app/core/server/lid_awake.h"

namespace app {

class LogindPower : public QObject, public PowerSystem {
    Q_OBJECT
  public:
    explicit LogindPower(QDBusConnection bus = QDBusConnection::systemBus(),
                         QObject* parent = nullptr);

    // Without UPower the computer counts as not on mains power, so nothing
    // is held.
    // UPower answers the power source and logind answers on the bus.
    Result<void> available() override;
    bool onPower() override;
    bool lidClosed() override;
    Result<void> keepAwake(bool on) override;
    void sleepNow() override;

    // Runs when UPower reports a change of the power source or the lid.
    std::function<void()> changed;

  private slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated);

  private:
    QVariant upower(const char* property) const;

    QDBusConnection bus_;
    QDBusUnixFileDescriptor inhibitor_;
};

}  // namespace app
