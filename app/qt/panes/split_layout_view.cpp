#include "app/qt/panes/split_layout_view.h"

#include <QVariantAnimation>

#include <QMouseEvent>

#include <algorithm>
#include <set>

#include "app/qt/panes/floating_panes.h"
#include "app/qt/panes/pane_entrance.h"
#include "app/qt/workspace/workspace.h"

namespace app {
namespace {

// Raises the widgets, in order, to the top of their parent's stack, unless
// they are there already. Raising a widget repaints what it covers, so a
// store change that keeps the layout repaints nothing.
void stackOnTop(QWidget& parent, const std::vector<QWidget*>& widgets) {
    const QObjectList& children = parent.children();
    if (children.size() >= qsizetype(widgets.size()) &&
        std::equal(widgets.begin(), widgets.end(), children.end() - qsizetype(widgets.size())))
        return;
    for (QWidget* w : widgets) w->raise();
}

}  // namespace

DividerStrip::DividerStrip(Workspace& ws, QWidget* parent) : QWidget(parent), ws_(ws) {
    setAttribute(Qt::WA_NoSystemBackground);
}

void DividerStrip::setDivider(DividerPlace divider) {
    divider_ = std::move(divider);
    const Qt::CursorShape shape = divider_.axis == Axis::horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
    if (cursor().shape() != shape) setCursor(shape);
    const LayoutRect& s = divider_.strip;
    setGeometry(QRectF(s.x, s.y, s.width, s.height).toRect());
}

void DividerStrip::resizeTo(QPointF inArea) { ws_.resize(divider_.path, dividerRatio(divider_, inArea.x(), inArea.y())); }

// Minimum distance 0: the press itself asks for the pressed point.
void DividerStrip::mousePressEvent(QMouseEvent* event) { resizeTo(mapToParent(event->position())); }
void DividerStrip::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) resizeTo(mapToParent(event->position()));
}

SplitLayoutView::SplitLayoutView(Workspace& ws, const PaneTerminalHosting& hosting, QWidget* parent)
    : QWidget(parent), ws_(ws), hosting_(hosting), floating_(new FloatingPanes(ws, this)) {
    connect(floating_, &FloatingPanes::dragged, this, [this] { arrange(); });
}

PaneView* SplitLayoutView::paneView(const std::string& block) const {
    auto it = panes_.find(block);
    return it == panes_.end() ? nullptr : it->second;
}

PaneView* SplitLayoutView::viewFor(const std::string& block, PaneRole role) {
    PaneView*& view = panes_[block];
    if (!view) {
        view = new PaneView(ws_, hosting_, block, role, this);
    } else {
        view->setRole(role);
    }
    if (role != PaneRole::floating) view->move = nullptr;
    view->refresh();
    shownMetas_[block] = ws_.meta(block);
    return view;
}

// Only a pane's first showing, in a window on screen, plays its entrance.
void SplitLayoutView::enter(PaneView* view, EntranceEdge edge) {
    if (PaneView::seen().insert(view->id()).second && isVisible()) {
        PaneEntrance* entrance = PaneEntrance::play(*view, edge);
        view->underlayChanged();
        // Played, the pane lies on the backdrop again.
        connect(entrance->animation(), &QVariantAnimation::finished, view,
                [view] { view->underlayChanged(); });
    }
}

void SplitLayoutView::refresh() { arrange(); }

void SplitLayoutView::refreshPanes() {
    // A store that reports one pane's change reports it to every pane.
    for (const auto& [block, view] : panes_) {
        PaneMeta meta = ws_.meta(block);
        if (auto it = shownMetas_.find(block); it != shownMetas_.end() && it->second == meta) continue;
        view->refresh();
        shownMetas_[block] = std::move(meta);
    }
}

void SplitLayoutView::arrange() {
    const Tab tab = ws_.tab();
    std::set<std::string> present;
    std::size_t dividerCount = 0;
    // Over the tiled panes, bottom to top.
    std::vector<QWidget*> onTop;
    if (ws_.tabs().empty()) {
        // nothing: the root view shows its starting text instead
    } else if (tab.zoomed) {
        PaneView* view = viewFor(tab.focus, PaneRole::zoomed);
        present.insert(tab.focus);
        view->setGeometry(rect());
        view->show();
        enter(view, EntranceEdge::none);
    } else {
        const SplitLayoutPlan plan = planSplitLayout(tab.layout, LayoutRect{0, 0, double(width()), double(height())});
        for (const LeafPlace& leaf : plan.leaves) {
            if (leaf.block.empty()) continue;
            PaneView* view = viewFor(leaf.block, PaneRole::tiled);
            present.insert(leaf.block);
            const QRect to = QRectF(leaf.rect.x, leaf.rect.y, leaf.rect.width, leaf.rect.height).toRect();
            view->setGeometry(to);
            view->show();
            enter(view, leaf.entrance);
        }
        for (const DividerPlace& d : plan.dividers) {
            if (dividerCount == dividers_.size()) dividers_.push_back(new DividerStrip(ws_, this));
            DividerStrip* strip = dividers_[dividerCount++];
            strip->setDivider(d);
            strip->show();
            onTop.push_back(strip);
        }
        for (const FloatingPane& f : tab.floating) present.insert(f.blockID);
        // Floating panes lie over the dividers, the focused one on top.
        for (PaneView* view : floating_->place(tab, rect(), [this](const std::string& block) {
                 PaneView* view = viewFor(block, PaneRole::floating);
                 enter(view, EntranceEdge::none);
                 return view;
             }))
            onTop.push_back(view);
    }
    while (dividers_.size() > dividerCount) {
        delete dividers_.back();
        dividers_.pop_back();
    }
    stackOnTop(*this, onTop);
    for (auto it = panes_.begin(); it != panes_.end();) {
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        delete it->second;
        shownMetas_.erase(it->first);
        it = panes_.erase(it);
    }
}

void SplitLayoutView::resizeEvent(QResizeEvent*) { arrange(); }

}  // namespace app
