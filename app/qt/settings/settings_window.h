// The settings window: a sidebar of the nine pages and, beside it, the page
// that is selected, remembered in the user default "settingsPane". A page
// is made afresh each time it is selected, so its transient state starts
// over. The window takes the theme's colours (and the light or dark scheme
// they call for) and redraws whenever the store publishes a change. Escape
// and Ctrl+W close it.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/core/settings/settings_pane.h"
#include "app/qt/settings/settings_context.h"
#include "app/qt/settings/settings_page.h"

class QLabel;
class QListWidget;
class QStackedLayout;

namespace app {

class SidebarRowDelegate;

class SettingsWindow : public QWidget {
    Q_OBJECT
  public:
    explicit SettingsWindow(SettingsContext context, QWidget* parent = nullptr);

    SettingsPane pane() const { return pane_; }
    // Selects the page and stores it.
    void select(SettingsPane pane);
    SettingsPage* page() const { return page_; }
    QListWidget* sidebar() const { return sidebar_; }
    // Whether the window is drawn with the dark scheme.
    bool dark() const { return dark_; }

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showPane(SettingsPane pane);
    void restyle();
    void refresh();

    SettingsContext context_;
    SettingsPane pane_;
    QListWidget* sidebar_;
    SidebarRowDelegate* rows_;
    QWidget* detail_;
    QLabel* heading_;
    QPointer<SettingsPage> page_;
    bool dark_ = false;
};

// The page of each sidebar entry.
SettingsPage* makeSettingsPage(SettingsPane pane, SettingsContext& context, QWidget* parent);

}  // namespace app
