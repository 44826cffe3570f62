// The pane area of the selected tab: its split tree of pane views with an
// invisible divider strip on every split, whose drag asks the store for the
// split's new ratio (one request per move; the split moves when the daemon's
// layout comes back), the floating panes over it, or the zoomed pane alone.
//
// Pane views are kept per pane while the pane stays in the tab, so a pane's
// terminal stays in its card across splits, zooms, floats and docks.
#pragma once

#include <QWidget>

#include <map>
#include <string>
#include <vector>

#include "app/core/panes/pane_meta.h"
#include "app/core/panes/split_layout_geometry.h"
#include "app/qt/panes/pane_view.h"

namespace app {

class FloatingPanes;
class Workspace;

class DividerStrip : public QWidget {
    Q_OBJECT
  public:
    DividerStrip(Workspace& ws, QWidget* parent);
    void setDivider(DividerPlace divider);
    const DividerPlace& divider() const { return divider_; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    void resizeTo(QPointF inArea);
    Workspace& ws_;
    DividerPlace divider_;
};

class SplitLayoutView : public QWidget {
    Q_OBJECT
  public:
    SplitLayoutView(Workspace& ws, const PaneTerminalHosting& hosting, QWidget* parent = nullptr);

    // Shows the store's selected tab as it is now.
    void refresh();
    // Shows the panes' metadata as it is now, in the panes as they are laid
    // out (the layout itself did not change).
    void refreshPanes();
    PaneView* paneView(const std::string& block) const;
    const std::vector<DividerStrip*>& dividers() const { return dividers_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    PaneView* viewFor(const std::string& block, PaneRole role);
    void arrange();
    void enter(PaneView* view, EntranceEdge edge);

    Workspace& ws_;
    const PaneTerminalHosting& hosting_;
    std::map<std::string, PaneView*> panes_;
    // The metadata each pane view last showed.
    std::map<std::string, PaneMeta> shownMetas_;
    std::vector<DividerStrip*> dividers_;
    FloatingPanes* floating_;
};

}  // namespace app
