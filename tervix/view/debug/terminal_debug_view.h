// A developer overlay listing every storage slot of the terminal's line
// ring beside the logical line of the same number, marking the display (D)
// and base (B) rows, under a status line. In the system's fixed-width font.
#pragma once

#include <QWidget>
#include <optional>

#include "tervix/view/debug/debug_snapshot.h"

class QLabel;

namespace tervix {

class Terminal;

class TerminalDebugView : public QWidget {
    Q_OBJECT

  public:
    // The terminal must outlive the view; the terminal view calls update()
    // after each frame while it has one.
    TerminalDebugView(Terminal& terminal, QWidget* parent = nullptr);

    // Takes a new snapshot and repaints.
    void refresh();
    const std::optional<DebugSnapshot>& latestSnapshot() const { return latestSnapshot_; }
    QString statusText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Terminal& terminal_;
    QFont font_;
    double lineHeight_ = 0;
    QLabel* status_ = nullptr;
    std::optional<DebugSnapshot> latestSnapshot_;
};

}  // namespace tervix
