// The CPU executor's frame of the mixed screen against the painter's
// drawing of the same snapshot: the records place every glyph, shape,
// decoration and image where the painter does.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdlib>

#include "gpu_artifacts.h"
#include "gpu_test_screen.h"
#include "painter_reference.h"
#include "tervix/core/frame/terminal_snapshot.h"
#include "tervix/gpu/cpu_gpu_backend.h"
#include "tervix/gpu/frame_draw_data.h"

namespace tervix::gpu {
namespace {

// What the pixel loop gathers: the share decides the test, the largest difference is just printed.
struct Comparison {
    double differingShare = 0;  // pixels with a channel off by more than the tolerance
    int maxDifference = 0;
};

class CpuExecutorMatchTest : public ::testing::TestWithParam<double> {};

// Takes one snapshot and draws it twice, by the painter and through the builder and the CPU
// backend, then compares them pixel by pixel. The pictures are saved before the share is checked,
// so a run that fails there leaves them to look at.
TEST_P(CpuExecutorMatchTest, MixedScreenMatchesThePainter) {
    const double scale = GetParam();
    auto fonts = render::FontSet::load("DejaVu Sans Mono", 12, scale);
    ASSERT_TRUE(fonts) << fonts.error().message;
    auto terminal = testing::makeMixedScreen();
    const std::shared_ptr<TerminalSnapshot> taken =
        testing::takeSnapshot(*terminal, fonts.value(), {.scale = scale});
    const TerminalSnapshot& snapshot = *taken;
    const SnapshotRenderContext& context = *snapshot.renderContext;
    // Without a placement the comparison would say nothing about images.
    ASSERT_FALSE(snapshot.kitty.renderSnapshot.placements.empty());

    const QImage painted = testing::paintedFrame(snapshot);
    const int width = painted.width();
    const int height = painted.height();

    CpuGpuBackend backend;
    auto builder = GpuFrameBuilder::create(backend);
    ASSERT_TRUE(builder);
    const DrawData frame = builder->build(snapshot, context);
    // The loops below walk both pictures with one width and height, so the sizes have to agree
    // first.
    ASSERT_EQ(frame.width, width);
    ASSERT_EQ(frame.height, height);
    builder->encode(frame);
    const QImage executed = testing::rgbaImage(backend.frameRGBA(), width, height);

    constexpr int tolerance = 40;
    Comparison c;
    QImage diff(width, height, QImage::Format_RGB32);
    long differing = 0;
    for (int y = 0; y < height; ++y) {
        const auto* a = reinterpret_cast<const std::uint8_t*>(painted.constScanLine(y));
        const auto* b = reinterpret_cast<const std::uint8_t*>(executed.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            int worst = 0;
            // Alpha is compared along with the colours, and the worst of the four channels
            // decides.
            for (int ch = 0; ch < 4; ++ch)
                worst = std::max(worst, std::abs(a[x * 4 + ch] - b[x * 4 + ch]));
            c.maxDifference = std::max(c.maxDifference, worst);
            if (worst > tolerance) ++differing;
            // Up to the tolerance the difference is shown as grey, at most 40 * 4 = 160; beyond it
            // the pixel is red.
            diff.setPixel(
                x, y, worst > tolerance ? qRgb(255, 0, 0) : qRgb(worst * 4, worst * 4, worst * 4));
        }
    }
    // The product is formed as a double, so a large frame cannot overflow int. A frame of 800 x
    // 600 has 480000 pixels, of which fewer than 4800 may differ.
    c.differingShare = static_cast<double>(differing) / (static_cast<double>(width) * height);
    const std::string suffix = "@" + std::to_string(static_cast<int>(scale)) + "x.png";
    painted.save(testing::artifactPath("painter" + suffix));
    executed.save(testing::artifactPath("cpu-executor" + suffix));
    diff.save(testing::artifactPath("difference" + suffix));
    testing::atlasImage(builder->glyphs().grayscaleAtlas())
        .save(testing::artifactPath("atlas-grayscale" + suffix));
    testing::atlasImage(builder->glyphs().colorAtlas())
        .save(testing::artifactPath("atlas-color" + suffix));

    std::printf("scale %g: %.4f%% of pixels differ by more than %d, largest difference %d\n", scale,
                c.differingShare * 100, tolerance, c.maxDifference);
    EXPECT_LT(c.differingShare, 0.01);
    // Something of every kind was drawn.
    std::size_t gray = 0, color = 0, images = 0, joins = 0, decorations = 0;
    // Rows are looked up by their number in the snapshot's range, which need not start at 0. A
    // missing row fails here and does not pass as an empty count.
    for (int r = snapshot.firstRow; r < snapshot.firstRow + snapshot.rowCount; ++r) {
        const RowDrawData* kept = builder->cachedRow(r);
        ASSERT_TRUE(kept) << r;
        const RowDrawData& row = *kept;
        gray += row.glyphCellsGray.size();
        color += row.glyphCellsColor.size();
        images += row.overImageDraws.size();
        joins += row.powerlineJoinCells.size();
        decorations += row.decorationCells.size();
    }
    EXPECT_GT(gray, 1000u);
    EXPECT_GT(color, 10u);
    // Exactly three, so a picture dropped or drawn twice is noticed; the other counts are lower
    // bounds.
    EXPECT_EQ(images, 3u);
    EXPECT_GT(joins, 0u);
    EXPECT_GT(decorations, 0u);
}

INSTANTIATE_TEST_SUITE_P(Scales, CpuExecutorMatchTest, ::testing::Values(1.0, 2.0));

}  // namespace
}  // namespace tervix::gpu
