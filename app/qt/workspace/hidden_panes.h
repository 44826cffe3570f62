// The hidden panes of one workspace (panes in no layout), each a row that
// shows it again as a floating pane when clicked, with a menu to show it
// floating, dock it into the current tab, or close it. Nothing is drawn for
// a workspace without hidden panes.
#pragma once

#include <QWidget>

#include <string>

namespace app {

class Workspace;

class HiddenPanes : public QWidget {
    Q_OBJECT
  public:
    HiddenPanes(Workspace& ws, std::string session, QWidget* parent = nullptr);
    void refresh();
    void setSession(std::string session) {
        session_ = std::move(session);
        refresh();
    }

    // The row actions, each switching to the workspace first when it is not
    // the current one.
    void showFloating(const std::string& pane);
    void dockInCurrentTab(const std::string& pane);
    void closePane(const std::string& pane);

  private:
    void selectWorkspace();

    Workspace& ws_;
    std::string session_;
};

}  // namespace app
