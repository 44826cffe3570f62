#include "app/qt/shell/shortcut_text.h"
#include "app/qt/shell/command_menus.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include "app/qt/shell/app_delegate.h"
#include "app/qt/shell/key_receiver.h"
#include "app/qt/workspace/workspace.h"
#include "tervix/view/input/key_bindings.h"
#include "tervix/view/input/qt_key_translation.h"

namespace app {

void runCommand(const Command& c, Workspace& ws) {
    using A = CommandAction;
    switch (c.action) {
        case A::toggleAppearance: ws.toggleAppearance(); break;
        case A::newSession: ws.setEditor(EditorKind::newSession); break;
        case A::renameSession: ws.setEditor(EditorKind::renameSession); break;
        case A::deleteWorkspace: ws.setConfirmCloseSession(true); break;
        case A::newTab: ws.newTab(); break;
        case A::closeTab: ws.closeTab(); break;
        case A::toggleTabLayout: ws.toggleTabStripLayout(); break;
        case A::toggleSidebar: ws.setSidebarHidden(!ws.sidebarHidden()); break;
        case A::goToDirectory: ws.setEditor(EditorKind::goDirectory); break;
        case A::refreshSessions:
            ws.refresh();
            ws.refreshHosts();
            break;
        case A::splitRight: ws.split(Axis::horizontal); break;
        case A::splitDown: ws.split(Axis::vertical); break;
        case A::closePane: ws.closeFocused(); break;
        case A::toggleZoom: ws.toggleZoom(); break;
        case A::floatOrDock: ws.toggleFloating(); break;
        case A::hidePane:
            if (const std::string f = ws.tab().focus; !f.empty()) ws.hide(f);
            break;
        case A::showHiddenPane: ws.showHidden(); break;
        case A::nextPane: ws.focusStep(1); break;
        case A::previousPane: ws.focusStep(-1); break;
        case A::movePaneForward: ws.swapStep(1); break;
        case A::movePaneBack: ws.swapStep(-1); break;
        case A::nextWorkspace: ws.workspaceStep(1); break;
        case A::previousWorkspace: ws.workspaceStep(-1); break;
        case A::commandPalette:
            ws.setSessionPickerOpen(false);
            ws.setPaletteOpen(true);
            break;
        case A::changeSession:
            ws.setPaletteOpen(false);
            ws.setSessionPickerOpen(true);
            break;
        case A::jumpToAttention: ws.jumpToAttention(); break;
        case A::selectTab: {
            const int i = c.tab - 1;
            if (ws.sessionPickerOpen()) {
                const auto ordered = ws.orderedSessions();
                if (static_cast<std::size_t>(i) < ordered.size()) ws.selectSession(ordered[std::size_t(i)]->sessionID);
            } else {
                ws.selectTab(i);
            }
            break;
        }
        // The application menu runs these two: it holds the app delegate.
        case A::settings:
        case A::quit: break;
    }
}

namespace {

// The table's constant for a key without a character of its own; 0 for others.
char32_t functionalChordKey(const std::optional<tervix::KittyFunctionalKey>& key) {
    using Key = tervix::KittyFunctionalKey;
    if (!key) return 0;
    switch (*key) {
        case Key::enter:
        case Key::keypadEnter: return kReturnKey;
        case Key::pageUp:
        case Key::keypadPageUp: return kPageUpKey;
        case Key::pageDown:
        case Key::keypadPageDown: return kPageDownKey;
        case Key::f4: return kF4Key;
        default: return 0;
    }
}

}  // namespace

const Command* commandForKey(const tervix::view::KeyPress& press) {
    const auto& mods = press.modifiers;
    if (!mods.control || !mods.shift || mods.super) return nullptr;
    LinuxChord chord{functionalChordKey(press.functionalKey), true, true, mods.alt};
    if (!chord.key) {
        // The key as the terminal's own bindings read it: unshifted, on the
        // US layout when the layout types no ASCII there.
        const auto view = tervix::view::chordOf(press);
        if (!view) return nullptr;
        chord.key = view->key;
    }
    return Command::forChord(chord);
}

const Command* commandForKey(const QKeyEvent& event) { return commandForKey(tervix::view::keyPressFrom(event)); }

CommandMenus::CommandMenus(QMainWindow& window, Workspace& ws) : QObject(&window), window_(window), ws_(ws) {
    QMenuBar* bar = window_.menuBar();
    appMenu_ = bar->addMenu(QStringLiteral("Orvane"));
    about_ = appMenu_->addAction(QStringLiteral("About Orvane"), &window_, [this] {
        // Shown over the window without a loop of its own, as the other
        // dialogs of the window are.
        auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("About Orvane"),
                                    QStringLiteral("Orvane\nA terminal workspace for coding agents."),
                                    QMessageBox::Ok, &window_);
        box->setTextFormat(Qt::PlainText);
        const QIcon icon = QApplication::windowIcon();
        box->setIconPixmap(icon.pixmap(icon.actualSize(QSize(64, 64))));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    appMenu_->addSeparator();
    settings_ = appMenu_->addAction(QStringLiteral("Settings\u2026\t") + shortcutText(CommandAction::settings), &window_, [this] {
        if (delegate_) delegate_->openSettings();
    });
    settings_->setEnabled(false);
    appMenu_->addSeparator();
    appMenu_->addAction(QStringLiteral("Quit Orvane\t") + shortcutText(CommandAction::quit), qApp, &QApplication::quit);

    QMenu* menu = bar->addMenu(QStringLiteral("Workspace"));
    for (const Command& c : Command::all()) {
        if (c.action == CommandAction::settings || c.action == CommandAction::quit) continue;
        // The chord is shown beside the title; the key dispatch below runs it,
        // so Qt's own shortcut matching (which reads shifted digits as signs)
        // never sees it.
        const QString text = QString::fromUtf8(c.title.data(), int(c.title.size())) + QLatin1Char('\t') +
                             chordText(c.chord);
        const Command* entry = &c;
        menu->addAction(text, &window_, [this, entry] { runCommand(*entry, ws_); });
    }
    // Menus are windows of their own: they take the main window's colours
    // (a theme's) only when told to.
    bar_ = bar;
    menus_ = {appMenu_, menu};
    for (QMenu* m : menus_) {
        m->setAttribute(Qt::WA_WindowPropagation);
        connect(m, &QMenu::aboutToShow, this, &CommandMenus::menuShown);
        // Once the menu is gone and the bar has settled which state it is in.
        connect(m, &QMenu::aboutToHide, this, &CommandMenus::menuHidden, Qt::QueuedConnection);
    }
    qApp->installEventFilter(this);
}

void CommandMenus::menuShown() {
    if (menuOpen_) return;
    menuOpen_ = true;
    // The bar has the keys only while it is walked with them (after Alt).
    openedByPointer_ = !bar_->hasFocus();
    QWidget* keys = QApplication::focusWidget();
    keysBefore_ = keys != bar_ ? keys : nullptr;
}

void CommandMenus::menuHidden() {
    for (QMenu* m : menus_)
        if (m->isVisible()) return;  // the next menu of the bar is open
    menuOpen_ = false;
    // Escape in a menu puts Qt's bar in its keyboard mode, as if the menu had
    // been opened from the keyboard: what is typed next goes to the bar, and
    // Enter or Space opens the menu again with its first item chosen.
    if (!openedByPointer_ || !bar_->hasFocus()) return;
    if (keysBefore_ && keysBefore_->isVisible()) {
        // The bar leaves its keyboard mode as it loses the focus.
        keysBefore_->setFocus(Qt::OtherFocusReason);
    } else {
        // Escape on the bar hands the keys back to where they were.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(bar_, &escape);
    }
}

void CommandMenus::setAppDelegate(AppDelegate& delegate) {
    delegate_ = &delegate;
    settings_->setEnabled(true);
    // Right after About; without a feed there is nothing to check.
    if (delegate.updaterController().enabled()) {
        auto* check = new QAction(QStringLiteral("Check for Updates\u2026"), appMenu_);
        connect(check, &QAction::triggered, this, [this] { delegate_->updaterController().checkForUpdates(); });
        const QList<QAction*> items = appMenu_->actions();
        const qsizetype after = items.indexOf(about_) + 1;
        appMenu_->insertAction(after < items.size() ? items[after] : nullptr, check);
    }
}

bool CommandMenus::perform(const Command& c) {
    if (c.action == CommandAction::settings) {
        if (delegate_) delegate_->openSettings();
        return delegate_ != nullptr;
    }
    if (c.action == CommandAction::quit) {
        QMetaObject::invokeMethod(qApp, &QApplication::quit, Qt::QueuedConnection);
        return true;
    }
    runCommand(c, ws_);
    return true;
}

tervix::view::ApplicationShortcuts CommandMenus::shortcuts() {
    QPointer<CommandMenus> self(this);
    return {[](const tervix::view::KeyPress& press) { return commandForKey(press) != nullptr; },
            [self](const tervix::view::KeyPress& press) {
                const Command* c = commandForKey(press);
                return self && c && self->perform(*c);
            }};
}

bool CommandMenus::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    QWidget* widget = liveKeyReceiver(watched);
    if (!widget || widget->window() != &window_) return false;
    const Command* c = commandForKey(static_cast<QKeyEvent&>(*event));
    return c && perform(*c);
}

}  // namespace app
