/*
 * Judges presence by the desktop's idle time, asked afresh over D-Bus on each query, and falls
 * back to a timer when no service answers. An event filter on the application object restarts that
 * timer on input. It also starts at construction, so without a desktop answer a new object counts
 * as present for the first 120 seconds.
 */
#include "app/qt/server/user_presence.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QEvent>

#include <optional>

namespace app {
namespace {

// Each call blocks its caller; when both services hang, a query takes about 2 x 500 ms.
constexpr int kCallTimeoutMs = 500;

std::optional<qint64> desktopIdleMs() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusReply<qulonglong> mutter =
        bus.call(QDBusMessage::createMethodCall(
                     QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                     QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                     QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime")),
                 QDBus::Block, kCallTimeoutMs);
    if (mutter.isValid()) return static_cast<qint64>(mutter.value());
    QDBusReply<uint> saver =
        bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                                QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                QStringLiteral("org.freedesktop.ScreenSaver"),
                                                QStringLiteral("GetSessionIdleTime")),
                 QDBus::Block, kCallTimeoutMs);
    // This service counts in seconds: 90 becomes 90000. Widening comes before the multiplication,
    // which could overflow 32 bits.
    if (saver.isValid()) return static_cast<qint64>(saver.value()) * 1000;
    return std::nullopt;
}

}  // namespace

UserPresence::UserPresence() {
    lastInput_.start();
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

UserPresence::~UserPresence() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

bool UserPresence::atComputer() const {
    if (auto idle = desktopIdleMs()) return *idle < kAwayAfterMs;
    return lastInput_.elapsed() < kAwayAfterMs;
}

bool UserPresence::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
            lastInput_.restart();
            break;
        default:
            break;
    }
    // False passes the event on; true would swallow the app's input.
    return false;
}

}  // namespace app
