// The main window's menus: the application menu (About, Check for Updates,
// Settings, Quit) and "Workspace", one item per keyboard command in table
// order with its Linux chord, and the key dispatch that runs a command when
// its chord is pressed anywhere in the window (the terminal hands Ctrl+Shift
// chords to the application).
#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

#include "app/core/shell/keyboard_commands.h"
#include "tervix/view/input/application_shortcuts.h"

class QAction;
class QKeyEvent;
class QMainWindow;
class QMenu;
class QMenuBar;
class QWidget;

namespace app {

class AppDelegate;
class Workspace;

void runCommand(const Command& command, Workspace& ws);

// The command a key press stands for, if any.
const Command* commandForKey(const tervix::view::KeyPress& press);
const Command* commandForKey(const QKeyEvent& event);

class CommandMenus : public QObject {
    Q_OBJECT
  public:
    CommandMenus(QMainWindow& window, Workspace& ws);
    // The application menu's "Check for Updates…" (while there is an update
    // feed) and "Settings…" with Ctrl+Shift+comma.
    void setAppDelegate(AppDelegate& delegate);
    // The commands as the panes' terminals are offered them: a chord that
    // reaches a terminal without passing the window's key dispatch is run
    // all the same, and never typed.
    tervix::view::ApplicationShortcuts shortcuts();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Runs the command; false when it cannot run now.
    bool perform(const Command& command);
    // A menu opened with the pointer and closed without a choice leaves
    // the keys where they were before it opened.
    void menuShown();
    void menuHidden();

    QMainWindow& window_;
    Workspace& ws_;
    QMenu* appMenu_ = nullptr;
    QAction* about_ = nullptr;
    QAction* settings_ = nullptr;
    AppDelegate* delegate_ = nullptr;
    QMenuBar* bar_ = nullptr;
    std::vector<QMenu*> menus_;
    // While one of the bar's menus is open (or the pointer or the keys move
    // from one to the next): whether the pointer opened the first, and
    // which widget had the keys then.
    bool menuOpen_ = false;
    bool openedByPointer_ = false;
    QPointer<QWidget> keysBefore_;
};

}  // namespace app
