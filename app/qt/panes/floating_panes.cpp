#include "app/qt/panes/floating_panes.h"

#include <QMouseEvent>

#include "app/qt/panes/pane_view.h"
#include "app/qt/workspace/workspace.h"

namespace app {
namespace {

class ResizeHandle : public QWidget {
  public:
    ResizeHandle(std::function<void(QPointF, bool)> grow, QWidget* parent) : QWidget(parent), grow_(std::move(grow)) {
        setFixedSize(18, 18);
        setToolTip(QStringLiteral("Resize"));
        setCursor(Qt::SizeFDiagCursor);
    }

  protected:
    void mousePressEvent(QMouseEvent* e) override { start_ = e->globalPosition(); }
    void mouseMoveEvent(QMouseEvent* e) override {
        const QPointF d = e->globalPosition() - start_;
        if (moving_ || d.manhattanLength() >= 1) {
            moving_ = true;
            grow_(d, false);
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (moving_) grow_(e->globalPosition() - start_, true);
        moving_ = false;
    }

  private:
    std::function<void(QPointF, bool)> grow_;
    QPointF start_;
    bool moving_ = false;
};

}  // namespace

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
        view->move = [this, block](QPointF t, bool ended) {
            auto it = panes_.find(block);
            if (it == panes_.end()) return;
            it->second.moved = DragOffset{t.x(), t.y()};
            if (ended) send(block);
            emit dragged();
        };
        if (!d.handle) {
            d.handle = new ResizeHandle(
                [this, block](QPointF t, bool ended) {
                    auto it = panes_.find(block);
                    if (it == panes_.end()) return;
                    it->second.grown = DragOffset{t.x(), t.y()};
                    if (ended) send(block);
                    emit dragged();
                },
                view);
        }
        kept[block] = d;
        const FloatingFrame f = frameOf(d);
        view->setGeometry(QRectF(area.x() + f[0] * area.width(), area.y() + f[1] * area.height(), f[2] * area.width(),
                                 f[3] * area.height())
                              .toRect());
        d.handle->move(view->width() - 18, view->height() - 18);
        d.handle->raise();
        view->show();
        if (block == tab.focus)
            top = view;
        else
            stacked.push_back(view);
    }
    if (top) stacked.push_back(top);
    for (auto& [block, d] : panes_)
        if (!kept.count(block) && d.handle) d.handle->deleteLater();
    panes_ = std::move(kept);
    return stacked;
}

}  // namespace app
