// The side peek: another tab's pane shown beside the layout, with "Open in
// Its Tab" (close the peek, then show the pane in its tab) and "Close".
#pragma once

#include <QWidget>

#include <string>

#include "app/qt/panes/pane_view.h"

namespace app {

class SymbolButton;
class Workspace;

class AgentPeek : public QWidget {
    Q_OBJECT
  public:
    AgentPeek(Workspace& ws, const PaneTerminalHosting& hosting, std::string pane, QWidget* parent = nullptr);
    const std::string& pane() const { return pane_; }
    PaneView* paneView() const { return view_; }
    void refresh();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    Workspace& ws_;
    std::string pane_;
    PaneView* view_ = nullptr;
    QWidget* buttons_ = nullptr;
};

}  // namespace app
