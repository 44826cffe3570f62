// A tab's floating panes over its split layout: each at its stored frame
// (fractions of the area) plus the drag in progress, moved by its header and
// resized by its corner grip; the fitted frame goes to the store when a drag
// ends.
#pragma once

#include <QObject>
#include <QRect>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/core/panes/floating_frame.h"
#include "app/core/workspace/tab.h"

namespace app {

class PaneView;
class Workspace;

class FloatingPanes : public QObject {
    Q_OBJECT
  public:
    explicit FloatingPanes(Workspace& ws, QObject* parent = nullptr);

    // Places the floating panes of `tab` inside `area` and wires their move
    // and resize drags. Returns their views in the order they stack, the
    // focused one last (on top); the caller raises them.
    std::vector<PaneView*> place(const Tab& tab, QRect area,
                                 const std::function<PaneView*(const std::string&)>& viewFor);

  signals:
    // A drag moved a pane; the owner places the panes again.
    void dragged();

  private:
    struct PaneDrag {
        std::vector<double> stored;
        DragOffset moved;
        DragOffset grown;
    };
    FloatingFrame frameOf(const PaneDrag& d) const;
    void send(const std::string& block);

    Workspace& ws_;
    QRect area_;
    std::map<std::string, PaneDrag> panes_;
};

}  // namespace app
