// How agents are drawn in a tab: the program tiles of a tab cover one another.
#include <QImage>

#include <gtest/gtest.h>

#include "app/qt/tests/workspace_fixture.h"
#include "app/qt/workspace/tile_stack.h"
#include "app/qt/workspace/workspace.h"

namespace app {
namespace {

// The tiles of a tab's programs sit one over another, the focused pane's in
// front: inside its square nothing of the tiles behind it shows, whatever the
// programs (shells have no brand colour of their own) and the scheme.
TEST(AgentGlyphs, AFrontTileHidesTheTilesBehindIt) {
    using namespace workspace_fixture;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Fixture f;
        f.store->setAppearance(dark ? AppearanceMode::dark : AppearanceMode::light);
        WindowSnapshot alone;
        alone.windowID = "w1";
        alone.layout = Layout::pane("a");
        alone.selectedBlock = "a";
        WindowSnapshot three = alone;
        three.layout = Layout::split(Axis::horizontal, 0.5, Layout::pane("a"),
                                     Layout::split(Axis::vertical, 0.5, Layout::pane("b"), Layout::pane("c")));
        const auto drawn = [&](const WindowSnapshot& w) {
            TileStack stack(*f.store, 24);
            stack.setTab(Tab::from(w));
            QImage image(stack.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(128, 128, 128));
            stack.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            const StackedTile& front = stack.stack().tiles.back();
            // Inside the rounded corners of the front tile.
            const QRect inside =
                QRectF(front.x, TileStack::kDotRoom + front.y, front.side, front.side).toAlignedRect().adjusted(4, 4, -4, -4);
            return image.copy(inside);
        };
        const QImage single = drawn(alone);
        const QImage stacked = drawn(three);
        EXPECT_EQ(single, stacked);
        // The front tile is filled: the grey under it does not show.
        EXPECT_NE(single.pixelColor(1, 1), QColor(128, 128, 128));
    }
}

}  // namespace
}  // namespace app
