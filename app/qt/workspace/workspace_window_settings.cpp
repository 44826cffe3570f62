/*
 * Keeps the window's settings: sidebar, window controls, appearance and tab strip layout. The
 * first two setters skip unchanged values, while the last two also save their choice as a default
 * string. Appearance is passed on through syncTerminalAppearance(); the others emit
 * windowSettingsChanged. Both toggles go through the setters, so their result is saved too.
 */
#include "app/qt/workspace/workspace.h"

namespace app {

void Workspace::setSidebarHidden(bool hidden) {
    if (sidebarHidden_ == hidden) return;
    sidebarHidden_ = hidden;
    emit windowSettingsChanged();
}

void Workspace::setWindowControls(QSize size) {
    if (windowControls_ == size) return;
    windowControls_ = size;
    emit windowSettingsChanged();
}

void Workspace::setAppearance(AppearanceMode mode) {
    appearance_ = mode;
    services_.setDefaultString(UserDefaults::kAppearance, mode == AppearanceMode::light  ? "light"
                                             : mode == AppearanceMode::dark ? "dark"
                                                                            : "system");
    syncTerminalAppearance();
}

void Workspace::toggleAppearance() {
    // In system mode the terminals decide: if they are dark, the toggle picks light. It sets an
    // explicit mode, so toggling doesn't return to system.
    const bool showingDark =
        appearance_ == AppearanceMode::dark || (appearance_ == AppearanceMode::system && terminals_.isDark());
    setAppearance(showingDark ? AppearanceMode::light : AppearanceMode::dark);
}

void Workspace::setTabStripLayout(TabStripLayout layout) {
    tabStripLayout_ = layout;
    services_.setDefaultString(UserDefaults::kTabStripLayout, layout == TabStripLayout::vertical ? "vertical" : "horizontal");
    emit windowSettingsChanged();
}

void Workspace::toggleTabStripLayout() {
    setTabStripLayout(tabStripLayout_ == TabStripLayout::vertical ? TabStripLayout::horizontal
                                                                  : TabStripLayout::vertical);
}

}  // namespace app
