// The count on the launcher icon, as a dock on the session bus receives it.
#include <QDBusArgument>
#include <QDBusMessage>
#include <QObject>

#include <gtest/gtest.h>

#include "app/qt/agents/launcher_badge.h"
#include "app/qt/tests/fake_notification_server.h"

namespace app {
namespace {

using qt_test::FakeNotificationServer;
using qt_test::waitFor;

// A dock: it keeps every launcher-entry update it hears.
class Dock : public QObject {
    Q_OBJECT
  public:
    std::vector<std::string> updates;
  public slots:
    // QtDBus matches this slot by its parameter types, so they must stay a string followed by a
    // string-to-variant map.
    void update(const QString& app, const QVariantMap& properties) {
        // A key missing from the map reads as 0 or hidden.
        updates.push_back(app.toStdString() +
                          " count=" + std::to_string(properties.value("count").toLongLong()) +
                          (properties.value("count-visible").toBool() ? " visible" : " hidden"));
    }
};

TEST(LauncherBadge, TheCountReachesTheDockOnlyWhenItChanges) {
    FakeNotificationServer bus(QStringLiteral("body"));
    ASSERT_TRUE(bus.ready())
        << "dbus-daemon or python3-dbusmock is missing: run scripts/install-deps";
    QDBusConnection dockBus = bus.connect(QStringLiteral("dock"));
    Dock dock;
    // The empty service and path accept the signal from any sender and object. Subscribing comes
    // before the badge exists because the bus does not replay missed signals.
    ASSERT_TRUE(
        dockBus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                        QStringLiteral("Update"), &dock, SLOT(update(QString, QVariantMap))));
    {
        LauncherBadge badge(bus.connect(QStringLiteral("badge")));
        // Five calls make three changes: 2 is sent, its repeat is not, 3 is sent, 0 is sent as
        // hidden, and its repeat is not.
        for (int count : {2, 2, 3, 0, 0})
            badge.setCount(count);
        // Three is a minimum: an update sent for a repeated count would be an extra entry and fail
        // the exact comparison below.
        ASSERT_TRUE(waitFor([&] { return dock.updates.size() >= 3; }));
        FakeNotificationServer::settle(QStringLiteral("dock"));
    }
    EXPECT_EQ(dock.updates,
              (std::vector<std::string>{"application://orvane.desktop count=2 visible",
                                        "application://orvane.desktop count=3 visible",
                                        "application://orvane.desktop count=0 hidden"}));
    // Dropped by name once the badge using it has gone out of scope.
    QDBusConnection::disconnectFromBus(QStringLiteral("badge"));
    QDBusConnection::disconnectFromBus(QStringLiteral("dock"));
}

}  // namespace
}  // namespace app

#include "launcher_badge_test.moc"
