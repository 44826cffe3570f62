// The Shortcuts page: every keyboard command of the app with the chord
// Linux binds, in the order of the "Workspace" menu; read-only.
#pragma once

#include "app/qt/settings/settings_page.h"

class QFormLayout;

namespace app {

class ShortcutsPane : public SettingsPage {
    Q_OBJECT
  public:
    explicit ShortcutsPane(QWidget* parent = nullptr);
    QFormLayout* rows() const { return rows_; }

  private:
    QFormLayout* rows_;
};

}  // namespace app
