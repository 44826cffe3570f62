// The count of panes waiting on the person, on the app's launcher icon:
// the launcher-entry signal that docks and panels read off the session bus,
// for the desktop entry "orvane.desktop". Sent only when the count changes.
#pragma once

#include <QDBusConnection>

#include <optional>

namespace app {

class LauncherBadge {
  public:
    explicit LauncherBadge(QDBusConnection bus) : bus_(bus) {}
    // Zero hides the count.
    void setCount(int count);

  private:
    QDBusConnection bus_;
    std::optional<int> shown_;
};

}  // namespace app
