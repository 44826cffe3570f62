// The Notifications page: what the app notifies about. The desktop's own
// notification settings are its own; there is no link into them.
#pragma once

#include "app/qt/settings/settings_page.h"

namespace app {

class NotificationsPane : public SettingsPage {
    Q_OBJECT
  public:
    explicit NotificationsPane(QWidget* parent = nullptr);
};

}  // namespace app
