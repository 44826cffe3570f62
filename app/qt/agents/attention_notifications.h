// Agent notifications on the desktop: freedesktop notifications over the
// session bus. One notification per pane, replaced by the next one for the
// same pane; Approve and Deny buttons on a permission prompt when the
// notification server offers actions; clicking the notification shows the
// pane. The server's capabilities are asked once, before the first
// notification.
//
// Runs on the main thread. The ActionInvoked and NotificationClosed signals
// are taken only from the current owner of the notifications name, and only
// for notifications this object raised.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core/agents/attention.h"

class QDBusPendingCallWatcher;

namespace app {

class DesktopNotifications : public QObject {
    Q_OBJECT
  public:
    explicit DesktopNotifications(QDBusConnection bus, QObject* parent = nullptr);

    // The hooks run when a notification is clicked (after `activate`, which
    // brings the window forward) and when Approve or Deny is pressed.
    void start(std::function<void(const std::string& pane)> onOpen,
               std::function<void(const PermissionAnswer&)> onAnswer);
    std::function<void()> activate;

    // Whether there is a session bus to notify on.
    bool available() const { return bus_.isConnected(); }
    void show(const Notification& notification);

  private slots:
    void actionInvoked(uint id, const QString& key);
    void notificationClosed(uint id, uint reason);

  private:
    void capabilitiesArrived(QDBusPendingCallWatcher* call);
    void send(const Notification& notification, const QStringList& capabilities);
    void sent(const Notification& notification, QDBusPendingCallWatcher* call);

    QDBusConnection bus_;
    std::function<void(const std::string&)> onOpen_ = [](const std::string&) {};
    std::function<void(const PermissionAnswer&)> onAnswer_ = [](const PermissionAnswer&) {};
    std::optional<QStringList> capabilities_;
    bool asking_ = false;
    // Raised before the capabilities were known.
    std::vector<Notification> waiting_;
    // The server's id of each pane's notification, and what each id showed.
    std::map<std::string, uint> ids_;
    std::map<uint, Notification> shown_;
    // A pane whose Notify is unanswered holds back its next notification
    // (only the newest), so it replaces the first instead of adding a second.
    std::map<std::string, std::optional<Notification>> inFlight_;
};

}  // namespace app
