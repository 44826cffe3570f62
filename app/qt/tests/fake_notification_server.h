// A private session bus (dbus-daemon on a unix socket of its own) with
// python3-dbusmock's notification server on it, for the notification tests.
// Both processes are stopped when the object goes. The server records every
// call; the test reads the Notify calls back and makes the server send the
// signals a person's click would.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QProcess>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include "app/qt/tests/event_loop_wait.h"

namespace app::qt_test {

// Runs a notification server on a bus apart from the desktop's, so a test can inspect what an app
// sent and play the person's part. The constructor starts the bus, reads its address, then starts
// the mock server there; both waits run the Qt event loop. The test hands the address or a named
// connection to the app, reads its recorded calls back over the fixture's own connection, and
// emits signals through the mock's control interface. Check readiness first, since the queries and
// signals use that connection without testing it.
struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
};

class FakeNotificationServer {
  public:
    // `capabilities`: what GetCapabilities answers, separated by spaces.
    explicit FakeNotificationServer(const QString& capabilities) {
        bus_.setProgram(QStringLiteral("dbus-daemon"));
        // Without forking, the child QProcess holds is the bus itself, so killing it later stops
        // the bus. The address is printed on standard output, where the constructor reads it as
        // one line.
        bus_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                           QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        bus_.start();
        // Returning here leaves the connection null, which is how ready() reports that the bus
        // never came up.
        if (!bus_.waitForStarted() || !waitFor([&] { return bus_.canReadLine(); })) return;
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        connection_ =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, name_));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Makes the mock claim its name on the private bus rather than on the session bus the test
        // was started under.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        server_.setProcessEnvironment(env);
        // Debian's interpreter, where python3-dbusmock is installed.
        server_.setProgram(QStringLiteral("/usr/bin/python3"));
        // The capabilities go into the JSON text unescaped, so they must hold no quotes or
        // backslashes: "actions body" becomes {"capabilities": "actions body"}.
        server_.setArguments({QStringLiteral("-m"), QStringLiteral("dbusmock"),
                              QStringLiteral("--template"), QStringLiteral("notification_daemon"),
                              QStringLiteral("-p"),
                              QStringLiteral("{\"capabilities\": \"%1\"}").arg(capabilities)});
        server_.start();
        // A started process has not yet claimed its bus name. The result is not kept: after a
        // timeout, ready() asks the bus again.
        waitFor([&] {
            return connection_->interface()->isServiceRegistered(
                QStringLiteral("org.freedesktop.Notifications"));
        });
    }
    ~FakeNotificationServer() {
        for (QProcess* p : {&server_, &bus_}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->kill();
            p->waitForFinished();
        }
        connection_.reset();
        // Qt keeps a named connection open in its own registry, so dropping our handle is not
        // enough to close it.
        QDBusConnection::disconnectFromBus(name_);
    }

    bool ready() const {
        return connection_ && connection_->interface()->isServiceRegistered(
                                  QStringLiteral("org.freedesktop.Notifications"));
    }
    QString address() const { return address_; }
    // A connection of the app under test to the private bus.
    QDBusConnection connect(const QString& name) const {
        // Qt returns the existing connection when the name is already in use, so each separate
        // connection needs its own name.
        return QDBusConnection::connectToBus(address_, name);
    }

    // A failed query gives an empty list, the same as no calls.
    std::vector<NotifyCall> notifyCalls() const {
        QDBusMessage ask = mockCall(QStringLiteral("GetMethodCalls"));
        ask << QStringLiteral("Notify");
        const QDBusMessage reply = connection_->call(ask);
        std::vector<NotifyCall> out;
        if (reply.type() != QDBusMessage::ReplyMessage) return out;
        // Must stay const: on a non-const QDBusArgument, beginArray() and beginStructure() pick
        // the overloads that write.
        const QDBusArgument calls = reply.arguments().at(0).value<QDBusArgument>();
        calls.beginArray();
        while (!calls.atEnd()) {
            qulonglong time = 0;
            QVariantList args;
            calls.beginStructure();
            calls >> time >> args;
            calls.endStructure();
            NotifyCall c;
            // Positions follow Notify's arguments; 2, the icon, and 7, the timeout, are skipped.
            // Notify("App", 0, "", "Hi", "Text", ...) thus gives summary "Hi" from position 3. A
            // missing argument reads as an empty value.
            c.appName = args.value(0).toString();
            c.replacesId = args.value(1).toUInt();
            c.summary = args.value(3).toString();
            c.body = args.value(4).toString();
            // Containers nested in a variant can arrive still marshalled as a QDBusArgument;
            // qdbus_cast unpacks them.
            c.actions = qdbus_cast<QStringList>(args.value(5));
            c.hints = qdbus_cast<QVariantMap>(args.value(6));
            out.push_back(c);
        }
        calls.endArray();
        return out;
    }
    std::size_t callCount(const QString& method) const {
        QDBusMessage ask = mockCall(QStringLiteral("GetMethodCalls"));
        ask << method;
        const QDBusMessage reply = connection_->call(ask);
        if (reply.type() != QDBusMessage::ReplyMessage) return 0;
        const QDBusArgument calls = reply.arguments().at(0).value<QDBusArgument>();
        std::size_t n = 0;
        calls.beginArray();
        while (!calls.atEnd()) {
            qulonglong time = 0;
            QVariantList args;
            calls.beginStructure();
            calls >> time >> args;
            calls.endStructure();
            ++n;
        }
        calls.endArray();
        return n;
    }

    // Lets the app on connection `app` take in every reply and signal the
    // server sent it so far: they arrive before the answer to a call made
    // afterwards, and are handled in order.
    static void settle(const QString& app) {
        // `app` must name an open connection, such as one made by connect(). The call has to use
        // that same connection, because message order holds only within it.
        QDBusPendingCallWatcher last(QDBusConnection(app).asyncCall(
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                           QStringLiteral("/org/freedesktop/Notifications"),
                                           QStringLiteral("org.freedesktop.Notifications"),
                                           QStringLiteral("GetServerInformation"))));
        bool done = false;
        QObject::connect(&last, &QDBusPendingCallWatcher::finished, [&] { done = true; });
        waitFor([&] { return done; });
    }

    // The server says the person pressed `key` on notification `id`.
    void invoke(uint id, const QString& key) const {
        emitSignal(QStringLiteral("ActionInvoked"), QStringLiteral("us"),
                   {QVariant(id), QVariant(key)});
    }
    void closed(uint id) const {
        // Both values must be unsigned to match "uu", hence 2u.
        emitSignal(QStringLiteral("NotificationClosed"), QStringLiteral("uu"),
                   {QVariant(id), QVariant(2u)});
    }

  private:
    static QDBusMessage mockCall(const QString& method) {
        return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                              QStringLiteral("/org/freedesktop/Notifications"),
                                              QStringLiteral("org.freedesktop.DBus.Mock"), method);
    }
    // The blocking call returns once the mock has answered, but the app handles the signal only
    // when its event loop runs; settle() does that.
    void emitSignal(const QString& name, const QString& signature, const QVariantList& args) const {
        QDBusMessage m = mockCall(QStringLiteral("EmitSignal"));
        m << QStringLiteral("org.freedesktop.Notifications") << name << signature
          << QVariant::fromValue(args);
        connection_->call(m);
    }

    QProcess bus_;
    QProcess server_;
    QString address_;
    // A fixed name, so only one of these objects may live in a process at a time.
    QString name_ = QStringLiteral("fake-notification-server-test");
    std::unique_ptr<QDBusConnection> connection_;
};

}  // namespace app::qt_test
