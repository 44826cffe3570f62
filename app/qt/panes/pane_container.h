// The plain widget a pane reserves for its terminal. It borrows the
// terminal store's view of its terminal, at most one at a time, and takes it
// back whenever it lays out or is shown: the same pane shown elsewhere may
// have taken it meanwhile. The view fills it, or sits at its top left with
// the exact size of a grid another client pinned.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace app {

class PaneTerminalBridge;
class PaneTerminalView;

class TerminalContainer : public QWidget {
    Q_OBJECT
  public:
    explicit TerminalContainer(std::weak_ptr<PaneTerminalBridge> bridge, QWidget* parent = nullptr);
    // Gives the view back to the store instead of deleting it.
    ~TerminalContainer() override;

    // What the pane shows: its terminal (block) and whether it is the focused
    // pane. A pane that becomes focused claims the terminal's size.
    void setTerminal(const std::string& terminal, bool focused);

    const std::optional<std::string>& terminalID() const { return terminalID_; }
    bool focused() const { return focused_; }
    // The terminal view it holds now, if any.
    PaneTerminalView* view() const;
    // Gives the view keyboard focus in a later turn, once layout has settled,
    // while the pane is focused and shown.
    void claimFocus();
    // The opacity of the terminal shown here (an unfocused pane's is less
    // than 1); a view attached later takes it too.
    void setContentOpacity(double opacity);
    double contentOpacity() const { return opacity_; }
    // What lies under the terminal shown here (see TerminalView::setUnderlay);
    // a view attached later takes it too, and a view that leaves drops it.
    using Underlay = std::function<const QImage*(const QWidget& view)>;
    void setUnderlay(Underlay underlay);
    // The view asks again whether it is known.
    void followUnderlay();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void childEvent(QChildEvent* event) override;

  private:
    bool shown() const { return isVisible() && window()->isVisible(); }
    void restore();

    std::weak_ptr<PaneTerminalBridge> bridge_;
    std::optional<std::string> terminalID_;
    bool focused_ = false;
    double opacity_ = 1;
    Underlay underlay_;
    // Set while re-attaching, against re-entry from the layout it causes.
    bool restoring_ = false;
};

}  // namespace app
