/*
 * Lays a pane view over the whole widget and floats a small row of two buttons above its top right
 * corner. Both buttons act on the workspace, while refresh and resizeEvent keep colours and
 * positions up to date.
 */
#include "app/qt/agents/agent_peek.h"

#include <QHBoxLayout>

#include "app/core/config/theme.h"
#include "app/qt/widgets/bar_controls.h"
#include "app/qt/config/theme_colours.h"
#include "app/qt/workspace/workspace.h"

namespace app {

AgentPeek::AgentPeek(Workspace& ws, const PaneTerminalHosting& hosting, std::string pane, QWidget* parent)
    : QWidget(parent), ws_(ws), pane_(std::move(pane)) {
    setMinimumWidth(320);
    setMaximumWidth(640);
    view_ = new PaneView(ws_, hosting, pane_, PaneRole::peek, this);
    buttons_ = new QWidget(this);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // The handlers hold the store and a copy of the pane's id instead of this widget, so jump
    // needs nothing from the peek after closePeek.
    const std::string id = pane_;
    Workspace* store = &ws_;
    auto* open = iconButton("arrow.up.forward.square", QStringLiteral("Open in Its Tab"), [store, id] {
        store->closePeek();
        store->jump(id);
    }, buttons_);
    auto* close = iconButton("xmark", QStringLiteral("Close"), [store] { store->closePeek(); }, buttons_);
    open->setObjectName("Open in Its Tab");
    close->setObjectName("Close");
    row->addWidget(open);
    row->addWidget(close);
    PaneView::seen().insert(pane_);
    refresh();
}

void AgentPeek::refresh() {
    const QColor soft = qcolor(Theme::inkSoft(Theme::state(), showsDark(ws_)));
    for (auto* b : buttons_->findChildren<SymbolButton*>()) b->setColour(soft);
    view_->refresh();
    // Called directly because a changed pane gap moves the buttons without any resize; the null
    // event is fine, as the argument is not used.
    resizeEvent(nullptr);
}

void AgentPeek::resizeEvent(QResizeEvent*) {
    view_->setGeometry(rect());
    // With a pane gap of 8, half is 4: the buttons end 12 from the right edge and start 11 from
    // the top.
    const double half = ws_.style().paneGap / 2;
    buttons_->adjustSize();
    buttons_->move(int(width() - (half + 8) - buttons_->width()), int(half + 7));
    buttons_->raise();
}

}  // namespace app
