#include "app/qt/agents/attention_notifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

namespace app {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Text from agents and labels the person typed, for a server that reads the
// body as markup: shown as written, never as markup.
QString escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            out += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

}  // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(bus) {
    // Naming the service makes the bus library pass on only the signals of
    // the name's current owner.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(uint, uint)));
}

void DesktopNotifications::start(std::function<void(const std::string& pane)> onOpen,
                                 std::function<void(const PermissionAnswer&)> onAnswer) {
    onOpen_ = std::move(onOpen);
    onAnswer_ = std::move(onAnswer);
}

void DesktopNotifications::show(const Notification& notification) {
    if (!available()) return;
    if (capabilities_) {
        send(notification, *capabilities_);
        return;
    }
    waiting_.push_back(notification);
    if (asking_) return;
    asking_ = true;
    QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                      QStringLiteral("GetCapabilities"));
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            &DesktopNotifications::capabilitiesArrived);
}

void DesktopNotifications::capabilitiesArrived(QDBusPendingCallWatcher* call) {
    call->deleteLater();
    asking_ = false;
    QDBusPendingReply<QStringList> reply = *call;
    // Without an answer the waiting notifications go out plain, and the next
    // one asks again: the server may be started on demand.
    const QStringList known = reply.isError() ? QStringList() : reply.value();
    if (!reply.isError()) capabilities_ = known;
    std::vector<Notification> waiting;
    waiting.swap(waiting_);
    for (const Notification& n : waiting)
        send(n, known);
}

void DesktopNotifications::send(const Notification& n, const QStringList& capabilities) {
    if (auto busy = inFlight_.find(n.pane); busy != inFlight_.end()) {
        busy->second = n;
        return;
    }
    const bool actions = capabilities.contains(QStringLiteral("actions"));
    const bool markup = capabilities.contains(QStringLiteral("body-markup"));
    QStringList buttons;
    if (actions) {
        buttons << QStringLiteral("default") << QStringLiteral("Show");
        if (n.permission)
            buttons << QStringLiteral("approve") << QStringLiteral("Approve")
                    << QStringLiteral("deny") << QStringLiteral("Deny");
    }
    // The notification has no subtitle line: the workspace and tab lead the body.
    const QString subtitle = QString::fromStdString(n.subtitle);
    const QString body = QString::fromStdString(n.body);
    const QString text = markup ? escaped(subtitle) + QLatin1Char('\n') + escaped(body)
                                : subtitle + QLatin1Char('\n') + body;
    const auto previous = ids_.find(n.pane);
    const uint replaces = previous == ids_.end() ? 0u : previous->second;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("orvane"));

    QDBusMessage notify =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    notify << QStringLiteral("Orvane") << replaces << QStringLiteral("orvane")
           << QString::fromStdString(n.title) << text << buttons << hints << -1;
    inFlight_[n.pane] = std::nullopt;
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(notify), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, n](QDBusPendingCallWatcher* c) { sent(n, c); });
}

void DesktopNotifications::sent(const Notification& n, QDBusPendingCallWatcher* call) {
    call->deleteLater();
    QDBusPendingReply<uint> reply = *call;
    // A failure to notify is not reported: the pane shows its state anyway.
    if (!reply.isError()) {
        const uint id = reply.value();
        if (auto old = ids_.find(n.pane); old != ids_.end() && old->second != id)
            shown_.erase(old->second);
        ids_[n.pane] = id;
        shown_[id] = n;
    }
    std::optional<Notification> next;
    if (auto busy = inFlight_.find(n.pane); busy != inFlight_.end()) {
        next = std::move(busy->second);
        inFlight_.erase(busy);
    }
    if (next) send(*next, capabilities_.value_or(QStringList()));
}

void DesktopNotifications::actionInvoked(uint id, const QString& key) {
    auto it = shown_.find(id);
    if (it == shown_.end()) return;
    const Notification n = it->second;
    if (key == QStringLiteral("approve") || key == QStringLiteral("deny")) {
        if (!n.permission) return;
        onAnswer_(PermissionAnswer{n.pane, key == QStringLiteral("approve"), n.record, n.message});
        return;
    }
    if (activate) activate();
    onOpen_(n.pane);
}

void DesktopNotifications::notificationClosed(uint id, uint /*reason*/) {
    auto it = shown_.find(id);
    if (it == shown_.end()) return;
    if (auto pane = ids_.find(it->second.pane); pane != ids_.end() && pane->second == id)
        ids_.erase(pane);
    shown_.erase(it);
}

}  // namespace app
