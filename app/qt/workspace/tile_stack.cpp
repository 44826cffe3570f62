#include "app/qt/workspace/tile_stack.h"

#include <QPainter>

#include "app/qt/config/chrome_colours.h"
#include "app/qt/agents/status_icon.h"
#include "app/qt/workspace/task_done_dot.h"
#include "app/qt/workspace/workspace.h"

namespace app {

TileStack::TileStack(Workspace& ws, int size, QWidget* parent) : QWidget(parent), ws_(ws), size_(size) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(size + 2 * kDotRoom, size + 2 * kDotRoom);
}

void TileStack::setTab(const Tab& tab) {
    // A status report seldom changes the tiles: only a change repaints them.
    TileStackLayout stack = tileStack(tab, ws_.metaLookup(), ws_.style().tabIconStack, size_);
    const QColor soft = ChromeColours::of(ws_).inkSoft;
    if (stack == stack_ && soft == drawnSoft_) return;
    stack_ = std::move(stack);
    drawnSoft_ = soft;
    setFixedSize(int(std::ceil(stack_.width)) + 2 * kDotRoom, int(std::ceil(stack_.height)) + 2 * kDotRoom);
    placeDot();
    update();
}

void TileStack::setDone(bool done) {
    if (done == doneShown()) return;
    if (!done) {
        delete dot_;
        dot_ = nullptr;
        return;
    }
    dot_ = new TaskDoneDot(ChromeColours::of(ws_).accent, this);
    placeDot();
    dot_->show();
}

void TileStack::placeDot() {
    // Over the front tile's top-trailing corner, kept inside the widget: a
    // tab item is no taller than its tiles and their small margin.
    if (dot_) dot_->move(width() - dot_->width(), 0);
}

bool TileStack::doneShown() const { return dot_ != nullptr; }

void TileStack::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor soft = ChromeColours::of(ws_).inkSoft;
    // The stack sits below the dot's room, at the leading edge.
    for (const StackedTile& tile : stack_.tiles)
        paintProgramTile(p, QRectF(tile.x, kDotRoom + tile.y, tile.side, tile.side), tile.program, soft);
}

}  // namespace app
