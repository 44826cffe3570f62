// Agent notifications against a fake notification server on a private
// session bus: what the server is asked to show, one notification per pane,
// buttons only where the server has actions, and what a press or a click
// does.
#include <gtest/gtest.h>

#include "app/qt/agents/attention_notifications.h"
#include "app/qt/tests/fake_notification_server.h"

namespace app {
namespace {

using qt_test::FakeNotificationServer;
using qt_test::NotifyCall;
using qt_test::waitFor;

Notification prompt(const std::string& pane, const std::string& message) {
    Notification n;
    n.pane = pane;
    n.title = "Claude Code needs you";
    n.subtitle = "Main \u00B7 R&D <1>";
    n.body = message;
    n.permission = true;
    n.record = "r1";
    n.message = message;
    return n;
}

struct Harness {
    explicit Harness(const QString& capabilities) : server(capabilities) {}
    void make() {
        notifications = std::make_unique<DesktopNotifications>(
            server.connect(QStringLiteral("app-under-test")));
        notifications->activate = [this] { events.push_back("activate"); };
        notifications->start([this](const std::string& pane) { events.push_back("open " + pane); },
                             [this](const PermissionAnswer& a) {
                                 events.push_back(std::string(a.approve ? "approve " : "deny ") +
                                                  a.pane + " " + a.record.value_or("-") + " " +
                                                  a.message.value_or("-"));
                             });
    }
    ~Harness() {
        notifications.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("app-under-test"));
    }
    // Lets every signal the server sent so far reach the app: they come
    // before the reply to a call made afterwards.
    void sync() { FakeNotificationServer::settle(QStringLiteral("app-under-test")); }
    std::vector<NotifyCall> waitForCalls(std::size_t n) {
        std::vector<NotifyCall> calls;
        waitFor([&] {
            calls = server.notifyCalls();
            return calls.size() >= n;
        });
        // The server's answers reach the app too.
        sync();
        return calls;
    }
    FakeNotificationServer server;
    std::unique_ptr<DesktopNotifications> notifications;
    std::vector<std::string> events;
};

TEST(DesktopNotifications, APermissionPromptOffersApproveAndDenyAndIsReplacedPerPane) {
    Harness h(QStringLiteral("body body-markup actions"));
    ASSERT_TRUE(h.server.ready())
        << "dbus-daemon or python3-dbusmock is missing: run scripts/install-deps";
    h.make();
    ASSERT_TRUE(h.notifications->available());
    h.notifications->show(prompt("t3", "Run rm -rf build/ && make <all>?"));
    std::vector<NotifyCall> calls = h.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(h.server.callCount(QStringLiteral("GetCapabilities")), 1u);
    EXPECT_EQ(calls[0].appName, QStringLiteral("Orvane"));
    EXPECT_EQ(calls[0].replacesId, 0u);
    EXPECT_EQ(calls[0].summary, QStringLiteral("Claude Code needs you"));
    // The server reads markup: what agents and people wrote is escaped.
    EXPECT_EQ(calls[0].body,
              QString::fromUtf8(
                  "Main \u00B7 R&amp;D &lt;1&gt;\nRun rm -rf build/ &amp;&amp; make &lt;all&gt;?"));
    EXPECT_EQ(calls[0].actions,
              (QStringList{"default", "Show", "approve", "Approve", "deny", "Deny"}));
    EXPECT_EQ(calls[0].hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("orvane"));

    // The mock numbers notifications from 1: the first is 1.
    h.server.invoke(1, QStringLiteral("approve"));
    ASSERT_TRUE(waitFor([&] { return !h.events.empty(); }));
    EXPECT_EQ(h.events,
              (std::vector<std::string>{"approve t3 r1 Run rm -rf build/ && make <all>?"}));

    // The next report of the pane replaces its notification; another pane
    // gets its own. The capabilities were asked only once.
    h.notifications->show(prompt("t3", "Edit main.cpp?"));
    calls = h.waitForCalls(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].replacesId, 1u);
    h.notifications->show(prompt("t4", "Read .env?"));
    calls = h.waitForCalls(3);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].replacesId, 0u);
    EXPECT_EQ(h.server.callCount(QStringLiteral("GetCapabilities")), 1u);

    // The notification shows what the newest report asked; Deny answers that.
    h.events.clear();
    h.server.invoke(1, QStringLiteral("deny"));
    // A click on the notification itself brings the window and the pane forward.
    h.server.invoke(2, QStringLiteral("default"));
    // Ids this app did not raise, and keys it never offered on a plain
    // notification, do nothing.
    h.server.invoke(77, QStringLiteral("approve"));
    h.sync();
    EXPECT_EQ(h.events,
              (std::vector<std::string>{"deny t3 r1 Edit main.cpp?", "activate", "open t4"}));

    // Once the server closed it, the pane's next notification is a new one.
    h.server.closed(1);
    h.events.clear();
    h.server.invoke(1, QStringLiteral("approve"));
    h.sync();
    h.notifications->show(prompt("t3", "Again?"));
    calls = h.waitForCalls(4);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[3].replacesId, 0u);
    EXPECT_TRUE(h.events.empty());
}

TEST(DesktopNotifications, WithoutActionsThereAreNoButtonsAndWithoutMarkupNoEscapes) {
    Harness h(QStringLiteral("body"));
    ASSERT_TRUE(h.server.ready())
        << "dbus-daemon or python3-dbusmock is missing: run scripts/install-deps";
    h.make();
    Notification finished = prompt("t5", "a < b & c");
    finished.permission = false;
    h.notifications->show(prompt("t3", "Edit?"));
    h.notifications->show(finished);
    const std::vector<NotifyCall> calls = h.waitForCalls(2);
    ASSERT_EQ(calls.size(), 2u);
    for (const NotifyCall& c : calls)
        EXPECT_TRUE(c.actions.isEmpty());
    EXPECT_EQ(calls[1].body, QString::fromUtf8("Main \u00B7 R&D <1>\na < b & c"));
    // A plain notification never answers a prompt, even if a server said so.
    h.server.invoke(2, QStringLiteral("approve"));
    h.server.invoke(1, QStringLiteral("default"));
    h.sync();
    EXPECT_EQ(h.events, (std::vector<std::string>{"activate", "open t3"}));
}

}  // namespace
}  // namespace app
