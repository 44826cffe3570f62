// Inline images (sixel bitmaps and iTerm2 inline files) drawn by OpenGL and
// read back: each shows its own pixels where the painter shows them, in the
// first frame and in the frames after it that reuse the kept rows, and
// again once the text has scrolled.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>

#include <memory>
#include <string>
#include <vector>

#include "support/base64.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/gpu/gl/tests/gl_frames.h"
#include "tervix/gpu/gl/tests/gl_test_support.h"
#include "tervix/gpu/tests/gpu_artifacts.h"
#include "tervix/gpu/tests/gpu_test_screen.h"
#include "tervix/gpu/tests/image_difference.h"
#include "tervix/gpu/tests/painter_reference.h"
#include "tervix/view/images/inline_image.h"

namespace tervix {
namespace {

namespace gt = gpu::testing;

using gpu_testing::painterShare;
using gpu_testing::painterTolerance;

// Image pixels are sampled at their centres, one texel a device pixel: the
// GPU and the painter differ by rounding alone.
constexpr int imageTolerance = 2;

// Places inline images as the view's delegate does, at the fonts' cell size.
class InlineImageHost final : public TerminalDelegate {
  public:
    explicit InlineImageHost(ImageCellMetrics metrics) : metrics_(metrics) {}
    void send(Terminal&, std::span<const std::uint8_t>) override {}
    void createImageFromBitmap(Terminal& source, std::vector<std::uint8_t>& bytes, int width,
                               int height) override {
        tervix::createImageFromBitmap(source, bytes, width, height, metrics_);
    }
    void createImage(Terminal& source, std::span<const std::uint8_t> data, ImageSizeRequest width,
                     ImageSizeRequest height, bool preserveAspectRatio) override {
        tervix::createImage(source, data, width, height, preserveAspectRatio, metrics_);
    }

  private:
    ImageCellMetrics metrics_;
};

// 48 x 24: an orange band over a blue one, so a picture upside down shows.
const std::string sixel =
    "\x1bPq\"1;1;48;24#1;2;100;60;0#2;2;10;30;90#1!48~-#1!48~-#2!48~-#2!48~\x1b\\";

// 30 x 18 PNG in quadrants: red, green over blue, white.
std::string iTermImage() {
    QImage image(30, 18, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, 15, 9, QColor(220, 30, 30));
    p.fillRect(15, 0, 15, 9, QColor(30, 200, 60));
    p.fillRect(0, 9, 15, 9, QColor(40, 60, 230));
    p.fillRect(15, 9, 15, 9, QColor(250, 250, 250));
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const std::string bytes(png.constData(), static_cast<std::size_t>(png.size()));
    return "\x1b]1337;File=inline=1;size=" + std::to_string(bytes.size()) + ":" +
           base64::encode(bytes) + "\x07";
}

// The device-pixel rectangles the snapshot's inline images cover.
std::vector<QRect> imageRects(const TerminalSnapshot& snapshot) {
    const SnapshotRenderContext& context = *snapshot.renderContext;
    const double s = context.renderingScale;
    const FrameSize cell = context.cellDimension;
    std::vector<QRect> rects;
    for (std::size_t i = 0; i < snapshot.rows.size(); ++i) {
        if (!snapshot.rows[i]) continue;
        for (const SnapshotImage& image : snapshot.rows[i]->images) {
            const double top = static_cast<double>(i) * cell.height;
            rects.emplace_back(static_cast<int>(std::ceil(cell.width * image.col * s)),
                               static_cast<int>(std::ceil(top * s)),
                               static_cast<int>(std::floor(image.pixelWidth * s)),
                               static_cast<int>(std::floor(image.pixelHeight * s)));
        }
    }
    return rects;
}

// Pixels of the rectangles farther apart than the tolerance.
long pixelsApart(const QImage& a, const QImage& b, const std::vector<QRect>& rects) {
    long over = 0;
    for (const QRect& rect : rects) {
        const QRect r = rect.intersected(a.rect());
        const gt::ImageDifference d = gt::imageDifference(a.copy(r), b.copy(r), imageTolerance);
        over += d.pixelsOver;
    }
    return over;
}

// The first pixel row showing the colour; -1 when none does.
int firstRowOf(const QImage& image, QColor colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - colour.red()) <= 8 &&
                std::abs(qGreen(p) - colour.green()) <= 8 &&
                std::abs(qBlue(p) - colour.blue()) <= 8)
                return y;
        }
    return -1;
}

class GlInlineImages : public gpu_testing::GlDeviceTest {
  protected:
    void SetUp() override {
        GlDeviceTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        frames_ = std::make_unique<gpu_testing::GlFrames>(device_);
        ASSERT_TRUE(frames_->ready()) << frames_->error();
    }

    std::unique_ptr<gpu_testing::GlFrames> frames_;
};

TEST_F(GlInlineImages, SixelAndITermImagesShowTheirPixelsAsThePainterDoes) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        auto loaded = render::FontSet::load("DejaVu Sans Mono", 12, scale);
        ASSERT_TRUE(loaded) << loaded.error().message;
        const std::shared_ptr<render::FontSet> fonts = loaded.value();
        const FrameSize cell = fonts->cell();
        auto host =
            std::make_shared<InlineImageHost>(ImageCellMetrics{cell.width, cell.height, scale});
        TerminalOptions options;
        options.cols = 40;
        options.rows = 12;
        Terminal terminal(host, options);
        gt::feed(terminal,
                 "\r\n\r\n\r\nbefore\r\n" + sixel + "\r\nbetween " + iTermImage() + "after");

        struct Step {
            const char* name;
            std::string bytes;
        };
        const Step steps[] = {
            {"first frame", ""},
            {"the same screen again", ""},
            {"and once more", ""},
            {"a row of text changed", "\x1b[12;1Hchanged"},
            {"scrolled by two lines", "\r\n\r\n"},
        };
        frames_ = std::make_unique<gpu_testing::GlFrames>(device_);
        int index = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            gt::feed(terminal, step.bytes);
            const auto snapshot = gt::takeSnapshot(terminal, fonts, {.scale = scale});
            const std::vector<QRect> rects = imageRects(*snapshot);
            ASSERT_FALSE(rects.empty());

            const QImage gl = frames_->draw(snapshot);
            const QImage painted = gt::paintedFrame(*snapshot);
            ASSERT_EQ(gl.size(), painted.size());
            gl.save(gt::artifactPath("gl-inline-images-" + std::to_string(index) + ".png"));
            painted.save(
                gt::artifactPath("painted-inline-images-" + std::to_string(index) + ".png"));
            ++index;
            EXPECT_EQ(pixelsApart(gl, painted, rects), 0);
            EXPECT_LT(gt::imageDifference(gl, painted, painterTolerance).shareOver, painterShare);
        }

        // Upright: the sixel's orange band above its blue one, the PNG's red
        // quadrant above its blue one.
        const QImage gl = frames_->draw(gt::takeSnapshot(terminal, fonts, {.scale = scale}));
        const int orange = firstRowOf(gl, QColor(255, 153, 0));
        const int red = firstRowOf(gl, QColor(220, 30, 30));
        EXPECT_GE(orange, 0);
        EXPECT_GT(firstRowOf(gl, QColor(26, 77, 230)), orange);
        EXPECT_GE(red, 0);
        EXPECT_GT(firstRowOf(gl, QColor(40, 60, 230)), red);
    }
}

}  // namespace
}  // namespace tervix
