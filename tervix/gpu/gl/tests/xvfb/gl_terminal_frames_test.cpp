// Terminal frames drawn by OpenGL (Mesa's llvmpipe) and read back: they
// equal the CPU executor's frames of the same records and match the
// painter's drawing of the same screen; an unchanged screen drawn again
// uploads only the caret; a blink phase change changes only the caret.
#include <gtest/gtest.h>

#include <QImage>
#include <QOpenGLFunctions_3_3_Core>

#include <functional>
#include <memory>
#include <string>

#include "tervix/core/terminal/terminal.h"
#include "tervix/gpu/cpu_gpu_backend.h"
#include "tervix/gpu/frame_draw_data.h"
#include "tervix/gpu/gl/gl_gpu_device.h"
#include "tervix/gpu/gl/gl_offscreen_framebuffer.h"
#include "tervix/gpu/gl/gl_terminal_frame_encoder.h"
#include "tervix/gpu/gl/tests/gl_frames.h"
#include "tervix/gpu/gl/tests/gl_test_support.h"
#include "tervix/gpu/tests/gpu_artifacts.h"
#include "tervix/gpu/tests/gpu_test_screen.h"
#include "tervix/gpu/tests/image_difference.h"
#include "tervix/gpu/tests/painter_reference.h"

namespace tervix {
namespace {

namespace gt = gpu::testing;
using gpu_testing::GlFrames;

// llvmpipe filters textures with 8-bit weights and stores every blended
// layer in 8 bits; the CPU executor keeps floats to the end. Glyph edges,
// where a coverage sample meets a background, come out at most this far
// apart per channel.
constexpr int gpuTolerance = 2;
using gpu_testing::painterShare;
using gpu_testing::painterTolerance;

// Builds a terminal with an empty delegate pointer and feeds it the text before returning it, so a
// caller can snapshot it at once. The size goes in through the options because the constructor
// takes it from there. Rows in the text must end in \r\n, as a bare \n does not bring the cursor
// back to column one.
std::unique_ptr<Terminal> makeScreen(int cols, int rows, const std::string& text) {
    TerminalOptions options;
    options.cols = cols;
    options.rows = rows;
    auto terminal = std::make_unique<Terminal>(std::weak_ptr<TerminalDelegate>(), options);
    gt::feed(*terminal, text);
    return terminal;
}

// Compares exactly, alpha included: a pixel one level off in a single channel counts. A null image
// has no pixels and gives 0.
long pixelsUnlike(const QImage& image, QRgb colour) {
    long count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != colour) ++count;
    return count;
}

// Backend and builder are made anew on each call, so no row or glyph kept from an earlier case can
// reach this reference frame. If the builder can't be made the result is a null image, which the
// caller's size comparison turns into a failure.
QImage cpuFrame(const TerminalSnapshot& snapshot) {
    gpu::CpuGpuBackend backend;
    auto builder = gpu::GpuFrameBuilder::create(backend);
    if (!builder) return {};
    builder->encode(builder->build(snapshot, *snapshot.renderContext));
    return gt::rgbaImage(backend.frameRGBA(), backend.frameWidth(), backend.frameHeight());
}

class GlTerminalFrames : public gpu_testing::GlDeviceTest {
  protected:
    void SetUp() override {
        GlDeviceTest::SetUp();
        // A fatal failure or a skip in the base SetUp returns from that function alone; without
        // this check the code would go on to use a device that may not be there.
        if (HasFatalFailure() || IsSkipped()) return;
        frames_ = std::make_unique<GlFrames>(device_);
        ASSERT_TRUE(frames_->ready()) << frames_->error();
    }

    // The scale must be the one the snapshot is taken at. A gtest ASSERT can't be used in a
    // function that returns a value, so a failed load is recorded with EXPECT and null is
    // returned; callers assert on the pointer before drawing.
    std::shared_ptr<render::FontSet> fonts(double scale) {
        auto loaded = render::FontSet::load("DejaVu Sans Mono", 12, scale);
        EXPECT_TRUE(loaded) << loaded.error().message;
        return loaded ? loaded.value() : nullptr;
    }

    // Destroyed before the fixture's device, which its destructor needs.
    std::unique_ptr<GlFrames> frames_;
};

// A screen is stored as a factory, not as a terminal, so it is made inside the running test.
// options.scale serves twice: for loading the fonts and for taking the snapshot.
struct ScreenCase {
    const char* name;
    std::function<std::unique_ptr<Terminal>()> make;
    gt::SnapshotOptions options;
};

// The style is the number in the cursor style sequence: 2 is a steady block, 4 a steady underline,
// 6 a steady bar. The column counts from 1 and is set after the text, which would otherwise move
// the caret on. For "done 🎉 ok" column 6 is the emoji's left half: four letters, a space, then the
// glyph.
std::unique_ptr<Terminal> caretScreen(const char* style, const std::string& text, int col) {
    return makeScreen(
        30, 4, std::string("\x1b[") + style + " q" + text + "\x1b[1;" + std::to_string(col) + "H");
}

// Four lines, the widest 34 columns, so on the 48 x 5 screen nothing wraps and the last row stays
// blank. That leaves the bottom right pixel as plain background, which the test relies on when it
// looks for ink.
const std::string decorationsText =
    "\x1b[38;5;208morange\x1b[0m \x1b[48;2;30;90;160m true bg \x1b[0m \x1b[1mbold\x1b[0m "
    "\x1b[2mdim\x1b[0m\r\n"
    "\x1b[4msingle\x1b[0m \x1b[4:3mcurly\x1b[0m \x1b[21mdouble\x1b[0m \x1b[9mstruck\x1b[0m "
    "\x1b[53mover\x1b[0m\r\n"
    "\x1b[7minverse\x1b[0m \x1b[44m main \x1b[0m\x1b[34m\ue0b0\x1b[0m ╭─┬─╮ ▁▂▃▄▅▆▇█ ░▒▓\r\n"
    "中文 宽字符 🎉🚀✅ é ñ";

const ScreenCase screenCases[] = {
    {"mixed screen", &gt::makeMixedScreen, {.scale = 1}},
    {"mixed screen at scale 2", &gt::makeMixedScreen, {.scale = 2}},
    {"mixed screen, per-frame records",
     &gt::makeMixedScreen,
     {.scale = 1, .bufferingMode = GpuBufferingMode::perFrameAggregated}},
    {"colours, decorations, wide and colour glyphs",
     [] { return makeScreen(48, 5, decorationsText); },
     {.scale = 1}},
    {"colours, decorations, wide and colour glyphs at scale 2",
     [] { return makeScreen(48, 5, decorationsText); },
     {.scale = 2}},
    {"block caret over a letter", [] { return caretScreen("2", "hello world", 2); }, {.scale = 1}},
    {"block caret over an emoji", [] { return caretScreen("2", "done 🎉 ok", 6); }, {.scale = 2}},
    {"underline caret", [] { return caretScreen("4", "under", 3); }, {.scale = 1}},
    {"bar caret", [] { return caretScreen("6", "bar", 2); }, {.scale = 2}},
    {"caret of a view without focus",
     [] { return caretScreen("2", "hollow", 2); },
     {.scale = 1, .hasFocus = false}},
};

// One GL encoder draws all the cases in turn, so it also has to cope with the screen size, scale,
// fonts and record mode changing between frames. The CPU reference starts afresh for each case.
TEST_F(GlTerminalFrames, ReadBackEqualsTheCpuExecutorAndMatchesThePainter) {
    int index = 0;
    for (const ScreenCase& screen : screenCases) {
        SCOPED_TRACE(screen.name);
        auto fontSet = fonts(screen.options.scale);
        ASSERT_TRUE(fontSet);
        auto terminal = screen.make();
        const auto snapshot = gt::takeSnapshot(*terminal, fontSet, screen.options);

        const QImage gl = frames_->draw(snapshot);
        const QImage cpu = cpuFrame(*snapshot);
        const QImage painted = gt::paintedFrame(*snapshot);
        // Sizes are asserted before the images are compared pixel by pixel; a null frame from a
        // failed CPU builder stops the test here.
        ASSERT_EQ(gl.size(), cpu.size());
        ASSERT_EQ(gl.size(), painted.size());

        QImage map;
        // The two references are held to different standards. Against the CPU executor not one
        // pixel may be more than gpuTolerance off; against the painter a small share of the pixels
        // may exceed painterTolerance.
        const gt::ImageDifference fromCpu = gt::imageDifference(gl, cpu, gpuTolerance, &map);
        const gt::ImageDifference fromPainter = gt::imageDifference(gl, painted, painterTolerance);
        // The number is the case's place in the table, so a case inserted in the middle renames
        // the images of those after it. They are saved before the checks below, so a failing case
        // leaves its pictures behind.
        const std::string stem = "gl-frame-" + std::to_string(index++);
        gl.save(gt::artifactPath(stem + ".png"));
        map.save(gt::artifactPath(stem + "-vs-cpu.png"));
        std::printf(
            "%s: against the CPU executor largest difference %d, %ld pixels over %d; "
            "against the painter %.4f%% over %d\n",
            screen.name, fromCpu.maxDifference, fromCpu.pixelsOver, gpuTolerance,
            fromPainter.shareOver * 100, painterTolerance);
        EXPECT_EQ(fromCpu.pixelsOver, 0) << "largest difference " << fromCpu.maxDifference;
        EXPECT_LT(fromPainter.shareOver, painterShare);
        // Something besides the background was drawn.
        EXPECT_GT(pixelsUnlike(gl, gl.pixel(gl.width() - 1, gl.height() - 1)), 0);
    }
}

// A steady block caret over the "c" of "compiled": one quad of six colour
// vertices and the letter again as six glyph vertices, 32 bytes each.
constexpr const char* caretOverALetter = "\x1b[2 q\x1b[1;3H";
// 384 bytes. A change to the vertex size or to how the caret is split into quads has to be carried
// over here.
constexpr std::size_t blockCaretBytes = 12 * 32;

TEST_F(GlTerminalFrames, AnUnchangedScreenDrawnAgainUploadsOnlyTheCaret) {
    auto fontSet = fonts(1);
    ASSERT_TRUE(fontSet);
    auto terminal = gt::makeMixedScreen();
    gt::feed(*terminal, caretOverALetter);
    GlGpuBackend& backend = frames_->encoder().backend();
    gpu::GpuFrameBuilder& builder = frames_->encoder().builder();

    const QImage first = frames_->draw(gt::takeSnapshot(*terminal, fontSet));
    // Copied out at once, because the backend reports on its latest frame and the next draw
    // replaces the figures.
    const gpu::GpuTraffic firstFrame = backend.lastFrameTraffic();
    EXPECT_EQ(builder.rowsRebuiltLastBuild(), gt::screenRows);
    EXPECT_GT(firstFrame.bufferBytes, 100'000u);
    EXPECT_GT(firstFrame.textureBytes, 0u);

    // The device keeps a running total, so the second frame's share is the difference. It checks
    // the backend's own count by another route: both must come to 384 bytes.
    const std::size_t deviceBytes = device_->bytesUploaded();
    const QImage second = frames_->draw(gt::takeSnapshot(*terminal, fontSet));
    const gpu::GpuTraffic secondFrame = backend.lastFrameTraffic();
    EXPECT_EQ(builder.rowsRebuiltLastBuild(), 0);
    EXPECT_EQ(secondFrame.bufferBytes, 0u);
    EXPECT_EQ(secondFrame.buffersCreated, 0u);
    EXPECT_EQ(secondFrame.textureBytes, 0u);
    EXPECT_EQ(secondFrame.drawUploadBytes, blockCaretBytes);
    EXPECT_EQ(device_->bytesUploaded() - deviceBytes, blockCaretBytes);
    // The same layers are drawn from the kept rows.
    EXPECT_EQ(secondFrame.drawCalls, firstFrame.drawCalls);
    EXPECT_TRUE(second == first);

    // One changed row: that row's records alone are uploaded again.
    gt::feed(*terminal, std::string("\x1b[10;1HX") + caretOverALetter);
    // The X goes to row 10, then the caret returns to the same letter in row 1. The caret's upload
    // therefore stays at 384 bytes and row 10 is the one row to rebuild.
    const QImage third = frames_->draw(gt::takeSnapshot(*terminal, fontSet));
    const gpu::GpuTraffic thirdFrame = backend.lastFrameTraffic();
    EXPECT_EQ(builder.rowsRebuiltLastBuild(), 1);
    EXPECT_GT(thirdFrame.bufferBytes, 0u);
    EXPECT_LT(thirdFrame.bufferBytes, firstFrame.bufferBytes / 20);
    EXPECT_EQ(thirdFrame.drawUploadBytes, blockCaretBytes);
    EXPECT_FALSE(third == second);
}

TEST_F(GlTerminalFrames, PerFrameRecordsDrawEachLayerOnceAndUploadItEveryFrame) {
    auto fontSet = fonts(1);
    ASSERT_TRUE(fontSet);
    // No images: five cell layers at most, and the caret's block and letter.
    auto terminal = makeScreen(gt::screenCols, gt::screenRows, gt::mixedScreenText());
    gt::feed(*terminal, caretOverALetter);
    // The record mode travels with the snapshot; the encoder is the same one the fixture makes for
    // the other tests.
    const gt::SnapshotOptions options{.bufferingMode = GpuBufferingMode::perFrameAggregated};
    GlGpuBackend& backend = frames_->encoder().backend();

    const QImage first = frames_->draw(gt::takeSnapshot(*terminal, fontSet, options));
    const gpu::GpuTraffic firstFrame = backend.lastFrameTraffic();
    const QImage second = frames_->draw(gt::takeSnapshot(*terminal, fontSet, options));
    const gpu::GpuTraffic secondFrame = backend.lastFrameTraffic();
    for (const gpu::GpuTraffic& frame : {firstFrame, secondFrame}) {
        // In this mode the records go up with the draw calls, not into kept buffers: bufferBytes
        // stays 0 while an unchanged screen costs its full drawUploadBytes again.
        EXPECT_EQ(frame.bufferBytes, 0u);
        EXPECT_LE(frame.drawCalls, 5u + 2u);
        EXPECT_GT(frame.drawUploadBytes, 100'000u);
    }
    EXPECT_EQ(secondFrame.drawUploadBytes, firstFrame.drawUploadBytes);
    // Checked for the second frame alone, since the first still has to fill the glyph atlas.
    EXPECT_EQ(secondFrame.textureBytes, 0u);
    EXPECT_TRUE(second == first);
}

TEST_F(GlTerminalFrames, ABlinkPhaseChangeChangesOnlyTheCaret) {
    auto fontSet = fonts(1);
    ASSERT_TRUE(fontSet);
    auto terminal = gt::makeMixedScreen();
    // A blinking block caret over a letter.
    gt::feed(*terminal, "\x1b[1 q\x1b[1;3H");
    GlGpuBackend& backend = frames_->encoder().backend();

    // Kept in a variable because the caret's cell is worked out from it further down.
    const auto snapshot = gt::takeSnapshot(*terminal, fontSet);
    const QImage shown = frames_->draw(snapshot, true);
    const QImage hidden = frames_->draw(gt::takeSnapshot(*terminal, fontSet), false);
    const gpu::GpuTraffic hiddenFrame = backend.lastFrameTraffic();
    // With the caret hidden and the rows unchanged there is nothing left to send, not even the
    // caret's vertices.
    EXPECT_EQ(hiddenFrame.uploadedBytes(), 0u);
    const QImage shownAgain = frames_->draw(gt::takeSnapshot(*terminal, fontSet), true);
    EXPECT_EQ(backend.lastFrameTraffic().uploadedBytes(), blockCaretBytes);
    EXPECT_TRUE(shownAgain == shown);

    // Every pixel that changed lies in the caret's cell, and the cell changed.
    ASSERT_TRUE(snapshot->cursor);
    const FrameSize cell = snapshot->renderContext->cellDimension;
    // Cells can have fractional sizes, so the corner is rounded down and the size up, plus one
    // pixel. With a width of 7.4 and column 2 the cell runs from 14.8 to 22.2 and touches pixels
    // 14 to 22: nine, where rounding the width up gives only eight.
    const QRect caret(static_cast<int>(std::floor(snapshot->cursor->visualCol * cell.width)),
                      static_cast<int>(std::floor(snapshot->cursor->screenRow * cell.height)),
                      static_cast<int>(std::ceil(cell.width)) + 1,
                      static_cast<int>(std::ceil(cell.height)) + 1);
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != hidden.pixel(x, y))
                ++(caret.contains(x, y) ? inside : outside);
    // Half the rectangle is a loose floor: it is larger than the cell, and pixels that look the
    // same in both phases aren't counted.
    EXPECT_GT(inside, caret.width() * caret.height() / 2);
    EXPECT_EQ(outside, 0);

    // The hidden phase shows the screen as it is without a caret.
    gt::feed(*terminal, "\x1b[?25l");
    // Drawn with the blink phase on, so the caret is missing because the terminal hid it, not
    // because of the phase.
    EXPECT_TRUE(frames_->draw(gt::takeSnapshot(*terminal, fontSet), true) == hidden);
}

}  // namespace
}  // namespace tervix
