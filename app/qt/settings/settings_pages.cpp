// The page the settings window makes for each sidebar entry.
#include "app/qt/settings/settings_connections_pane.h"
#include "app/qt/settings/settings_general_pane.h"
#include "app/qt/settings/settings_integrations_pane.h"
#include "app/qt/settings/settings_interface_pane.h"
#include "app/qt/settings/settings_notifications_pane.h"
#include "app/qt/server/server_pane_view.h"
#include "app/qt/settings/settings_shortcuts_pane.h"
#include "app/qt/settings/settings_terminal_pane.h"
#include "app/qt/settings/settings_themes_pane.h"
#include "app/qt/settings/settings_window.h"

namespace app {

// Makes a new page on every call and keeps no record of it; a parent, when given, owns the page in
// the usual Qt way. The Shortcuts and Notifications pages take no context because they show
// nothing from the stores. The switch has no default, which lets a compiler warn when an entry is
// added to the enum without a page here.
SettingsPage* makeSettingsPage(SettingsPane pane, SettingsContext& context, QWidget* parent) {
    switch (pane) {
        case SettingsPane::general:
            return new GeneralPane(context, parent);
        case SettingsPane::appearance:
            return new AppearancePane(context, parent);
        case SettingsPane::themes:
            return new ThemesPane(context, parent);
        case SettingsPane::terminal:
            return new TerminalPane(context, parent);
        case SettingsPane::shortcuts:
            return new ShortcutsPane(parent);
        case SettingsPane::integrations:
            return new IntegrationsPane(context, parent);
        case SettingsPane::notifications:
            return new NotificationsPane(parent);
        case SettingsPane::server:
            return new ServerPane(context, parent);
        case SettingsPane::connections:
            return new ConnectionsPane(context, parent);
    }
    // Reached only by a value that matches no case. The plain base page is empty and its `load`
    // and `refresh` do nothing, so the caller still gets a usable widget instead of null.
    return new SettingsPage(parent);
}

}  // namespace app
