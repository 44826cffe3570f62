/*
 * Borrows a shared terminal view for a pane and keeps it sized, styled and focused to match.
 * setTerminal records the wanted terminal and has the bridge attach its view; resizing and showing
 * go through restore, which attaches it again and has the store place it. The bridge is held
 * weakly, so once it is gone no view is attached or claimed, and the rest works on whatever view
 * is still here.
 */
#include "app/qt/panes/pane_container.h"

#include <QChildEvent>
#include <QPointer>
#include <QTimer>

#include "app/qt/panes/pane_terminal_view.h"
#include "app/qt/panes/pane_terminal_view_bridge.h"

namespace app {

TerminalContainer::TerminalContainer(std::weak_ptr<PaneTerminalBridge> bridge, QWidget* parent)
    : QWidget(parent), bridge_(std::move(bridge)) {}

// Runs before QWidget's own destructor, which deletes the children still parented to it.
TerminalContainer::~TerminalContainer() {
    // The store owns the view; the container only borrowed it.
    for (auto* v : findChildren<PaneTerminalView*>(Qt::FindDirectChildrenOnly)) v->removeFromContainer();
}

PaneTerminalView* TerminalContainer::view() const {
    return findChild<PaneTerminalView*>(QString(), Qt::FindDirectChildrenOnly);
}

void TerminalContainer::setTerminal(const std::string& terminal, bool focused) {
    // Worked out before the fields change: true when focus arrives or a focused pane switches
    // terminal, so repeating the same call claims nothing more.
    const bool newlyFocused = focused && !(focused_ && terminalID_ == terminal);
    terminalID_ = terminal;
    focused_ = focused;
    auto bridge = bridge_.lock();
    if (!bridge) return;
    bridge->attach(terminal, *this);
    claimFocus();
    if (newlyFocused && bridge->store()) bridge->store()->claim(terminal);
}

void TerminalContainer::restore() {
    // A hidden pane stops here, so its layout does not pull the view from a pane on screen.
    if (restoring_ || !shown() || !terminalID_) return;
    auto bridge = bridge_.lock();
    if (!bridge || !bridge->store()) return;
    restoring_ = true;
    if (auto* v = bridge->attach(*terminalID_, *this)) {
        bridge->store()->place(*terminalID_);
        v->update();
    }
    restoring_ = false;
}

void TerminalContainer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Comes first, so the geometry below goes to the view just attached.
    restore();
    // A view that fills the pane follows it even while the pane is hidden.
    if (auto* v = view(); v && !v->pinned()) v->setGeometry(rect());
}

void TerminalContainer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    restore();
    claimFocus();
    auto bridge = bridge_.lock();
    if (focused_ && terminalID_ && shown() && bridge && bridge->store()) bridge->store()->claim(*terminalID_);
}

void TerminalContainer::setContentOpacity(double opacity) {
    opacity_ = opacity;
    if (auto* v = view()) v->setContentOpacity(opacity);
}

void TerminalContainer::setUnderlay(Underlay underlay) {
    underlay_ = std::move(underlay);
    if (auto* v = view()) v->setUnderlay(underlay_);
}

void TerminalContainer::followUnderlay() {
    if (auto* v = view()) v->setUnderlay(underlay_);
}

void TerminalContainer::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // The store's view moves between containers: it shows at the opacity
    // of the one it is in, over what lies under that one.
    auto* v = qobject_cast<PaneTerminalView*>(event->child());
    // A view built with this container as its parent fails the cast on ChildAdded, being still
    // under construction; it has to be reparented in once complete to get the opacity and
    // underlay.
    if (!v) return;
    if (event->type() == QEvent::ChildAdded) {
        v->setContentOpacity(opacity_);
        v->setUnderlay(underlay_);
    } else if (event->type() == QEvent::ChildRemoved) {
        v->setUnderlay(nullptr);
    }
}

void TerminalContainer::claimFocus() {
    if (!focused_) return;
    // Focus, visibility and the view may change before the timer fires, so they are read then and
    // not at the call.
    QTimer::singleShot(0, this, [self = QPointer<TerminalContainer>(this)] {
        if (!self || !self->focused_ || !self->shown()) return;
        if (auto* v = self->view(); v && !v->hasFocus()) v->setFocus(Qt::OtherFocusReason);
    });
}

}  // namespace app
