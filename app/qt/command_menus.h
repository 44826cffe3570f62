// The main window's menus: the application menu and "Workspace", one item
// per keyboard command in table order with its Linux chord, and the key
// dispatch that runs a command when its chord is pressed anywhere in the
// window (the terminal hands Ctrl+Shift chords to the application).
#pragma once

#include <QObject>

#include "app/core/keyboard_commands.h"

class QKeyEvent;
class QMainWindow;

namespace app {

class Workspace;

void runCommand(const Command& command, Workspace& ws);

// The command a key press stands for, if any.
const Command* commandForKey(const QKeyEvent& event);

class CommandMenus : public QObject {
    Q_OBJECT
  public:
    CommandMenus(QMainWindow& window, Workspace& ws);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QMainWindow& window_;
    Workspace& ws_;
};

}  // namespace app
