/*
 * Answers the PowerSystem questions and carries out its actions with D-Bus calls on the connection
 * it is given. Power source and lid state are asked of UPower anew each time and never cached; a
 * property signal only runs the changed callback, whose owner then has to ask again. The one state
 * kept between calls is inhibitor_, a file descriptor from logind: the lid switch is held while it
 * is open and released when it closes.
 */
#include "app/qt/server/lid_awake_power.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

namespace app {
namespace {

const QString kUPower = QStringLiteral("org.freedesktop.UPower");
const QString kUPowerPath = QStringLiteral("/org/freedesktop/UPower");
const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// Limit for each blocking call, during which the calling thread waits. available() can make two in
// a row, so it may take up to 4 seconds.
constexpr int kCallTimeoutMs = 2000;

}  // namespace

LogindPower::LogindPower(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    bus_.connect(kUPower, kUPowerPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                 SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
}

// An error or a timeout comes back as an invalid QVariant, which the caller has to test before it
// reads the value.
QVariant LogindPower::upower(const char* property) const {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kUPower, kUPowerPath, kProperties, QStringLiteral("Get"));
    call << kUPower << QString::fromLatin1(property);
    QDBusReply<QDBusVariant> reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    return reply.isValid() ? reply.value().variant() : QVariant();
}

Result<void> LogindPower::available() {
    const auto missing = [](const char* service, const QDBusError& error) {
        return fail(std::string("Staying awake with the lid closed needs ") + service +
                    " on the system bus, and it does not answer: " + error.message().toStdString());
    };
    // Asked here directly and not through upower(), which drops the error text that the message
    // needs.
    QDBusMessage power =
        QDBusMessage::createMethodCall(kUPower, kUPowerPath, kProperties, QStringLiteral("Get"));
    power << kUPower << QStringLiteral("OnBattery");
    const QDBusReply<QDBusVariant> battery = bus_.call(power, QDBus::Block, kCallTimeoutMs);
    if (!battery.isValid()) return missing("UPower", battery.error());
    // Ping is part of the standard Peer interface and returns nothing, so it shows that logind
    // answers without making it do anything.
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        kLogin, kLoginPath, QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    const QDBusReply<void> login = bus_.call(ping, QDBus::Block, kCallTimeoutMs);
    if (!login.isValid()) return missing("logind", login.error());
    return {};
}

bool LogindPower::onPower() {
    const QVariant battery = upower("OnBattery");
    return battery.isValid() && battery.typeId() == QMetaType::Bool && !battery.toBool();
}

// A failed call or a value that is not a bool counts as an open lid.
bool LogindPower::lidClosed() {
    const QVariant lid = upower("LidIsClosed");
    return lid.isValid() && lid.typeId() == QMetaType::Bool && lid.toBool();
}

Result<void> LogindPower::keepAwake(bool on) {
    if (!on) {
        inhibitor_ = QDBusUnixFileDescriptor();  // closing it ends the inhibitor
        return {};
    }
    // Repeated calls with true keep the inhibitor already held and do not ask logind again.
    if (inhibitor_.isValid()) return {};
    QDBusMessage call = QDBusMessage::createMethodCall(kLogin, kLoginPath, kLoginManager,
                                                       QStringLiteral("Inhibit"));
    // The arguments in logind's order: what is held, who asks, why, and the mode. "block" lasts as
    // long as the descriptor stays open, while "delay" would only postpone the lid action briefly.
    call << QStringLiteral("handle-lid-switch") << QStringLiteral("Orvane")
         << QStringLiteral("Agents keep running with the lid closed") << QStringLiteral("block");
    QDBusReply<QDBusUnixFileDescriptor> reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid())
        return fail("logind would not hold the lid switch: " + reply.error().message().toStdString());
    if (!reply.value().isValid()) return fail("logind would not hold the lid switch");
    inhibitor_ = reply.value();
    return {};
}

void LogindPower::sleepNow() {
    QDBusMessage call = QDBusMessage::createMethodCall(kLogin, kLoginPath, kLoginManager,
                                                       QStringLiteral("Suspend"));
    call << false;  // not interactive: no password prompt
    // Sent without waiting; the reply is not read, so a refusal is not reported to the caller.
    bus_.asyncCall(call);
}

void LogindPower::propertiesChanged(const QString& interface, const QVariantMap& values,
                                    const QStringList& invalidated) {
    if (interface != kUPower) return;
    // A property can arrive with its new value or only be named as invalidated, so both lists are
    // searched.
    const bool relevant = values.contains(QStringLiteral("OnBattery")) ||
                          values.contains(QStringLiteral("LidIsClosed")) ||
                          invalidated.contains(QStringLiteral("OnBattery")) ||
                          invalidated.contains(QStringLiteral("LidIsClosed"));
    // This is the member callback. A parameter named changed, as in the declaration, would hide it
    // here.
    if (relevant && changed) changed();
}

}  // namespace app
