/*
 * Places a tab's floating panes over an area and turns drags into new frames. place() keeps one
 * PaneDrag per block and gives each view callbacks for moving and resizing. A callback records the
 * offset, sends the fitted frame to the workspace if the drag has ended, and emits dragged() so
 * that the owner calls place() again. Offsets stay after the drag ends, until place() meets a
 * different stored frame.
 */
#include "app/qt/panes/floating_panes.h"

#include "app/qt/panes/pane_view.h"
#include "app/qt/workspace/workspace.h"

namespace app {

FloatingPanes::FloatingPanes(Workspace& ws, QObject* parent) : QObject(parent), ws_(ws) {}

FloatingFrame FloatingPanes::frameOf(const PaneDrag& d) const {
    return floatingFrame(d.stored, area_.width(), area_.height(), d.moved, d.grown);
}

void FloatingPanes::send(const std::string& block) {
    auto it = panes_.find(block);
    if (it == panes_.end()) return;
    const FloatingFrame f = frameOf(it->second);
    ws_.floatPane(block, std::vector<double>(f.begin(), f.end()), std::nullopt);
}

std::vector<PaneView*> FloatingPanes::place(const Tab& tab, QRect area,
                                            const std::function<PaneView*(const std::string&)>& viewFor) {
    area_ = area;
    std::map<std::string, PaneDrag> kept;
    std::vector<PaneView*> stacked;
    PaneView* top = nullptr;
    for (const FloatingPane& pane : tab.floating) {
        PaneDrag d;
        if (auto old = panes_.find(pane.blockID); old != panes_.end()) {
            d = old->second;
            // A new stored frame ends whatever drag was shown over the old one.
            if (d.stored != pane.frame) d.moved = d.grown = DragOffset{};
        }
        d.stored = pane.frame;
        PaneView* view = viewFor(pane.blockID);
        const std::string block = pane.blockID;
        // The block's id is captured, not its PaneDrag, since each place() replaces the map. A
        // block that no longer floats is ignored.
        view->move = [this, block](QPointF t, bool ended) {
            auto it = panes_.find(block);
            if (it == panes_.end()) return;
            // The offset overwrites the last one, so t has to be the whole distance dragged, not a
            // step.
            it->second.moved = DragOffset{t.x(), t.y()};
            if (ended) send(block);
            emit dragged();
        };
        view->resize = [this, block](QPointF t, bool ended) {
            auto it = panes_.find(block);
            if (it == panes_.end()) return;
            it->second.grown = DragOffset{t.x(), t.y()};
            if (ended) send(block);
            emit dragged();
        };
        kept[block] = d;
        const FloatingFrame f = frameOf(d);
        // Fractions become pixels here: in a 1000 by 600 area at (0, 0), a frame of 0.25, 0.1,
        // 0.5, 0.4 gives x 250, y 60, width 500, height 240.
        view->setGeometry(QRectF(area.x() + f[0] * area.width(), area.y() + f[1] * area.height(), f[2] * area.width(),
                                 f[3] * area.height())
                              .toRect());
        view->show();
        if (block == tab.focus)
            top = view;
        else
            stacked.push_back(view);
    }
    if (top) stacked.push_back(top);
    panes_ = std::move(kept);
    return stacked;
}

}  // namespace app
