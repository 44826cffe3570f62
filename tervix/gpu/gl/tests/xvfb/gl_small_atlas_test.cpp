// A glyph atlas limit too small for the screen (TERVIX_ATLAS_MAX): the
// OpenGL frames still show every row as the painter draws it, and the caret
// blinking over the unchanged screen neither empties the atlas nor builds a
// row again.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tervix/core/terminal/terminal.h"
#include "tervix/gpu/gl/tests/gl_frames.h"
#include "tervix/gpu/gl/tests/gl_test_support.h"
#include "tervix/gpu/tests/gpu_artifacts.h"
#include "tervix/gpu/tests/gpu_test_screen.h"
#include "tervix/gpu/tests/image_difference.h"
#include "tervix/gpu/tests/painter_reference.h"

namespace tervix {
namespace {

namespace gt = gpu::testing;

// 18 rows of 30 distinct ideographs each, from U+4E00 on: 540 glyphs, more
// than twice what one 256-pixel atlas holds at this size.
std::string ideographRows() {
    std::string out;
    char32_t c = 0x4E00;
    for (int row = 0; row < 18; ++row) {
        for (int i = 0; i < 30; ++i, ++c) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        out += "\r\n";
    }
    return out;
}

// The atlas limit the encoder reads when it is made; the old value is put
// back when the test ends.
class AtlasLimit {
  public:
    explicit AtlasLimit(const char* value) {
        if (const char* old = std::getenv("TERVIX_ATLAS_MAX")) old_ = old;
        setenv("TERVIX_ATLAS_MAX", value, 1);
    }
    ~AtlasLimit() {
        if (old_)
            setenv("TERVIX_ATLAS_MAX", old_->c_str(), 1);
        else
            unsetenv("TERVIX_ATLAS_MAX");
    }

  private:
    std::optional<std::string> old_;
};

class GlSmallAtlas : public gpu_testing::GlDeviceTest {};

TEST_F(GlSmallAtlas, EveryRowShowsAndTheCaretBlinksWithoutRebuildingTheAtlas) {
    auto loaded = render::FontSet::load("DejaVu Sans Mono", 12, 1);
    ASSERT_TRUE(loaded) << loaded.error().message;
    const std::shared_ptr<render::FontSet> fonts = loaded.value();
    TerminalOptions options;
    options.cols = 70;
    options.rows = 20;
    Terminal terminal(std::weak_ptr<TerminalDelegate>(), options);
    // A blinking block caret after the last row.
    gt::feed(terminal, "\x1b[1 q" + ideographRows());

    for (const GpuBufferingMode mode :
         {GpuBufferingMode::perRowPersistent, GpuBufferingMode::perFrameAggregated}) {
        SCOPED_TRACE(mode == GpuBufferingMode::perRowPersistent ? "per-row records"
                                                                : "per-frame records");
        std::unique_ptr<gpu_testing::GlFrames> frames;
        {
            const AtlasLimit limit("256");
            frames = std::make_unique<gpu_testing::GlFrames>(device_);
        }
        ASSERT_TRUE(frames->ready()) << frames->error();
        gpu::GpuFrameBuilder& builder = frames->encoder().builder();
        gpu::GlyphAtlas& atlas = builder.glyphs().grayscaleAtlas();
        ASSERT_EQ(atlas.maxSize(), 256);
        std::vector<std::string> atlasLog;
        atlas.setLogSink([&](std::string_view line) { atlasLog.emplace_back(line); });
        std::vector<std::string> buildLog;
        builder.setLogSink([&](bool, std::string_view line) { buildLog.emplace_back(line); });

        const auto snapshot = gt::takeSnapshot(terminal, fonts, {.bufferingMode = mode});
        const QImage gl = frames->draw(snapshot, true);
        const QImage painted = gt::paintedFrame(*snapshot);
        ASSERT_EQ(gl.size(), painted.size());
        const std::string stem = mode == GpuBufferingMode::perRowPersistent ? "" : "-per-frame";
        gl.save(gt::artifactPath("gl-small-atlas" + stem + ".png"));
        painted.save(gt::artifactPath("painted-small-atlas" + stem + ".png"));
        EXPECT_GT(atlas.pageCount(), 1);

        // Row by row: a row left blank differs from the painter's in most of
        // its ink.
        const double rowHeight = snapshot->renderContext->cellDimension.height;
        for (int row = 0; row < 18; ++row) {
            SCOPED_TRACE("row " + std::to_string(row));
            const int top = static_cast<int>(std::floor(row * rowHeight));
            const QRect band(0, top, gl.width(),
                             static_cast<int>(std::floor((row + 1) * rowHeight)) - top);
            const gt::ImageDifference d = gt::imageDifference(gl.copy(band), painted.copy(band),
                                                              gpu_testing::painterTolerance);
            EXPECT_LT(d.shareOver, gpu_testing::painterShare);
        }

        // Two caret phases over the same screen: nothing is rasterised,
        // uploaded to an atlas or built again, and nothing is said.
        const std::size_t atlasMessages = atlasLog.size();
        const std::size_t buildMessages = buildLog.size();
        const int pages = atlas.pageCount();
        for (const bool blinkOn : {false, true}) {
            SCOPED_TRACE(blinkOn ? "caret shown" : "caret hidden");
            const QImage again =
                frames->draw(gt::takeSnapshot(terminal, fonts, {.bufferingMode = mode}), blinkOn);
            EXPECT_EQ(builder.rowsRebuiltLastBuild(), 0);
            EXPECT_EQ(frames->encoder().backend().lastFrameTraffic().textureBytes, 0u);
            EXPECT_EQ(atlas.pageCount(), pages);
            if (blinkOn) {
                EXPECT_TRUE(again == gl);
            }
        }
        EXPECT_EQ(atlasLog.size(), atlasMessages);
        EXPECT_EQ(buildLog.size(), buildMessages);
    }
}

}  // namespace
}  // namespace tervix
