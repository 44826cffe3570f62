// A tab's programs as overlapping tiles (the focused pane's in front), with
// the finished-task dot at its top-trailing corner while asked for. The
// widget keeps room for the dot beside the stack.
#pragma once

#include <QColor>
#include <QWidget>

#include "app/core/workspace/tab.h"
#include "app/core/workspace/tile_stack.h"

namespace app {

class TaskDoneDot;
class Workspace;

class TileStack : public QWidget {
    Q_OBJECT
  public:
    // Room above, below and after the stack for the done dot at the front
    // tile's top-trailing corner.
    static constexpr int kDotRoom = 3;

    TileStack(Workspace& ws, int size, QWidget* parent = nullptr);
    void setTab(const Tab& tab);
    void setDone(bool done);
    bool doneShown() const;
    const TileStackLayout& stack() const { return stack_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void placeDot();

    Workspace& ws_;
    int size_;
    TileStackLayout stack_;
    QColor drawnSoft_;
    TaskDoneDot* dot_ = nullptr;
};

}  // namespace app
