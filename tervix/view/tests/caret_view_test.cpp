// The caret's blink phases, what it shows over the cell, where the frame
// puts it, and the scroll back to it after input; and a look at it.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>

#include "tervix/core/tests/terminal_fixture.h"
#include "tervix/render/font_set.h"
#include "tervix/render/qpainter_canvas.h"
#include "tervix/render/render_context.h"
#include "tervix/render/text_shaper.h"
#include "tervix/view/caret/caret_blink.h"
#include "tervix/view/caret/caret_view.h"
#include "tervix/view/caret/caret_visibility.h"
#include "tervix/view/tests/view_parts_application.h"

namespace tervix {
namespace {

using namespace std::chrono_literals;
using Clock = CaretBlink::Clock;
using testing_support::sized;
using testing_support::TerminalFixture;

// Shown, hidden from 0.35 s to 1.05 s of every 1.4 s cycle, shown again;
// nothing changes between, so the caret is drawn twice a cycle.
TEST(CaretBlink, HidesInTheMiddleOfEveryCycleAndHoldsSolidAfterInput) {
    // The instants are worked out from a fixed time point and passed in, so the phases are checked
    // without waiting or reading a real clock.
    const Clock::time_point t0{};
    CaretBlink blink;
    blink.update(CursorStyle::blinkBlock, true, t0);
    ASSERT_TRUE(blink.animating());
    struct Phase {
        std::chrono::milliseconds at;
        double opacity;
        std::chrono::milliseconds nextChange;
    };
    // The probes sit on both sides of each edge: 349 and 350 ms, 1049 and 1050 ms. The change
    // instant itself already belongs to the new phase. The last probe is seven whole cycles on: 7
    // x 1400 + 700 = 10500 ms, hidden, with the next change at 9800 + 1050 = 10850 ms.
    for (const Phase& p : {Phase{0ms, 1, 350ms}, Phase{349ms, 1, 350ms}, Phase{350ms, 0, 1050ms},
                           Phase{700ms, 0, 1050ms}, Phase{1049ms, 0, 1050ms}, Phase{1050ms, 1, 1750ms},
                           Phase{1400ms, 1, 1750ms}, Phase{10500ms, 0, 10850ms}}) {
        // Exact equality is meant here: the opacity is 0 or 1 with no fade between, so a value
        // halfway would fail.
        EXPECT_EQ(blink.opacity(t0 + p.at), p.opacity) << p.at.count() << " ms";
        EXPECT_EQ(blink.nextChange(t0 + p.at), t0 + p.nextChange) << p.at.count() << " ms";
    }

    // Input at 5.3 s: shown at once and for 0.7 s, then the cycle anew.
    const Clock::time_point input = t0 + 5300ms;
    // By the old cycle 5300 ms is 1100 ms into the fourth round (3 x 1400 = 4200), a shown phase
    // that would last until 5950 ms. The reset moves the next change to 5300 + 700 + 350 = 6350
    // ms, so the expectations below tell the two cycles apart.
    blink.resetAfterInput(input);
    EXPECT_EQ(blink.opacity(input), 1);
    EXPECT_EQ(blink.nextChange(input), input + 700ms + 350ms);
    // The old cycle would be hidden here: 6349 ms is 749 ms into its fifth round.
    EXPECT_EQ(blink.opacity(input + 1049ms), 1);
    // 700 ms solid and then 700 ms into the new cycle, the hidden phase. The old cycle would show
    // the caret at this instant, 6700 ms.
    EXPECT_EQ(blink.opacity(input + 1400ms), 0);
}

TEST(CaretBlink, SteadyStylesAndUnfocusedCaretsStaySolid) {
    const Clock::time_point t0{};
    for (CursorStyle style : {CursorStyle::steadyBlock, CursorStyle::steadyUnderline,
                              CursorStyle::steadyBar}) {
        CaretBlink blink;
        blink.update(style, true, t0);
        // Input restarts a blink, but it must not start one for a steady style.
        blink.resetAfterInput(t0);
        EXPECT_FALSE(blink.animating());
        // 700 ms after the start is the middle of the hidden phase, where a blinking caret would
        // have opacity 0.
        EXPECT_DOUBLE_EQ(blink.opacity(t0 + 700ms), 1);
        // No next change means there is no redraw to wait for.
        EXPECT_EQ(blink.nextChange(t0), std::nullopt);
    }
    // A blinking style this time: the missing focus alone has to keep it solid.
    CaretBlink unfocused;
    unfocused.update(CursorStyle::blinkBar, false, t0);
    EXPECT_DOUBLE_EQ(unfocused.opacity(t0 + 700ms), 1);
}

// Gives a caret just a focus answer that the test can change. The cell size is empty and there is
// no shaper or glyph cache, so it suits tests of blinking and of the caret's own shape, not of the
// character under it.
class FakeCaretHost : public CaretHost {
  public:
    // Changing this tells the caret nothing. The tests call updateCursorStyle() after each change
    // so that the caret asks again.
    bool focus = true;
    bool hasFocus() const override { return focus; }
    FrameSize caretCellSize() const override { return {}; }
    render::TextShaper* caretTextShaper() override { return nullptr; }
    render::GlyphImageCache* caretGlyphCache() override { return nullptr; }
};

TEST(CaretView, BlinksOnlyWithFocusUnlessFocusIsNotTracked) {
    // Qt needs its application object before the first widget is built, and CaretView is a widget.
    testing_support::widgetApplication();
    FakeCaretHost host;
    host.focus = false;
    CaretView caret(QRect(0, 0, 9, 18), CursorStyle::blinkBlock, &host);
    caret.updateCursorStyle();
    EXPECT_FALSE(caret.blink().animating());
    host.focus = true;
    caret.updateCursorStyle();
    EXPECT_TRUE(caret.blink().animating());

    host.focus = false;
    // The host still answers that it has no focus. With tracking off that answer no longer counts,
    // so the caret blinks.
    caret.setTracksFocus(false);
    caret.updateCursorStyle();
    EXPECT_TRUE(caret.blink().animating());
    // A caret whose view went away counts as focused.
    caret.setTracksFocus(true);
    // Tracking is on again, so the blinking below comes from the missing host and not from the
    // setting before it.
    caret.setHost(nullptr);
    caret.updateCursorStyle();
    EXPECT_TRUE(caret.blink().animating());

    // A blinking caret in a window nobody can see schedules no redraw.
    EXPECT_TRUE(caret.blinkScheduled());
    // Visibility governs the scheduling of redraws. Showing the window again has to bring the
    // schedule back without another style update.
    caret.setWindowVisible(false);
    EXPECT_FALSE(caret.blinkScheduled());
    caret.setWindowVisible(true);
    EXPECT_TRUE(caret.blinkScheduled());

    // The host comes back with focus still false, and setStyle() alone, with no
    // updateCursorStyle() after it, has to stop the blinking.
    caret.setHost(&host);
    caret.setStyle(CursorStyle::steadyUnderline);
    EXPECT_FALSE(caret.blink().animating());
    // Unfocused and steady: nothing at all.
    EXPECT_FALSE(caret.blinkScheduled());
    // Input on a steady caret leaves it fully opaque.
    caret.resetBlinkAfterInput();
    EXPECT_DOUBLE_EQ(caret.currentOpacity(), 1);
    // The caret lies over the text as a widget of its own, so mouse events have to pass through it
    // to the widget beneath.
    EXPECT_TRUE(caret.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(CaretView, ShowsASpaceOverBlinkingTextInItsHiddenPhase) {
    // The character is held twice, as UTF-8 bytes and as a code point. Both have to turn into a
    // space together, or a drawer using one of them would still show the heart.
    CaretRenderData data;
    data.character = "\xe2\x9d\xa4";  // U+2764
    data.code = 0x2764;
    data.cellAttribute.style = CharacterStyle::blink | CharacterStyle::bold;
    // This is the phase of the text's blinking, which is separate from the caret's own.
    data.textBlinkVisible = true;
    EXPECT_EQ(caretShownData(data).character, "\xe2\x9d\xa4");
    data.textBlinkVisible = false;
    EXPECT_EQ(caretShownData(data).character, " ");
    EXPECT_EQ(caretShownData(data).code, U' ');
    // Text that does not blink shows in either phase.
    data.cellAttribute.style = CharacterStyle::none;
    // textBlinkVisible is still false here; without the blink style it has no effect.
    EXPECT_EQ(caretShownData(data).character, "\xe2\x9d\xa4");
}

TEST(CaretView, FramePlacement) {
    // With cells of 8 x 16, column 5 starts at 5 x 8 = 40, row 3 at 3 x 16 = 48, and a character
    // two columns wide gives a caret 2 x 8 = 16 wide.
    SnapshotCursor cursor;
    cursor.screenRow = 3;
    cursor.visualCol = 5;
    cursor.columnWidth = 2;
    auto frame = caretFrame(cursor, 25, 8, 16);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->x, 40);
    EXPECT_EQ(frame->y, 48);
    EXPECT_EQ(frame->width, 16);
    EXPECT_EQ(frame->height, 16);
    // On a double-width line each column takes twice the room, so both the position and the width
    // double: 40 becomes 80 and 16 becomes 32.
    cursor.renderMode = BufferLine::RenderLineMode::doubleWidth;
    frame = caretFrame(cursor, 25, 8, 16);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->x, 80);
    EXPECT_EQ(frame->width, 32);
    // Rows count from 0, so 24 is the last of the 25 and 25 is the first below the screen. A
    // cursor outside at either end gives no frame, not one clamped to the edge.
    cursor.screenRow = 25;
    EXPECT_FALSE(caretFrame(cursor, 25, 8, 16));
    cursor.screenRow = -1;
    EXPECT_FALSE(caretFrame(cursor, 25, 8, 16));
}

TEST(CaretView, PaintsItsShapeAndFadesWhileBlinking) {
    testing_support::widgetApplication();
    // The order of these locals matters. The caret is destroyed before the backdrop, its parent,
    // which would otherwise delete a child that lives on the stack, and before the host it points
    // to.
    FakeCaretHost host;
    QWidget backdrop;
    backdrop.resize(60, 24);
    // A filled black background makes pixels the caret leaves alone read as 0, which the check
    // inside the hollow outline relies on.
    backdrop.setAutoFillBackground(true);
    QPalette palette = backdrop.palette();
    palette.setColor(QPalette::Window, Qt::black);
    backdrop.setPalette(palette);
    CaretView caret(QRect(10, 3, 9, 18), CursorStyle::steadyBlock, &host, &backdrop);
    CaretRenderData data;
    // The green part is 0.8 x 255 = 204, the value looked for in the solid block.
    data.cursorColor = FrameColor{0.2, 0.8, 0.3, 1};
    caret.setText(data);
    caret.updateCursorStyle();
    backdrop.show();
    // Grabbing a widget renders its children too, so the image holds the caret over the backdrop
    // in the backdrop's coordinates.
    const QImage solid = backdrop.grab().toImage();
    // The frame covers x 10 to 18 and y 3 to 20, so (14, 12) is near its middle.
    EXPECT_EQ(solid.pixelColor(14, 12).green(), 204);
    EXPECT_FALSE(testing_support::saveScreenshot(backdrop, "caret_block").empty());

    host.focus = false;
    caret.updateCursorStyle();
    const QImage hollow = backdrop.grab().toImage();
    EXPECT_EQ(hollow.pixelColor(14, 12).green(), 0);  // inside the outline
    // x = 10 is the frame's leftmost column. The bound is loose because only the presence of the
    // outline matters, not its exact shade.
    EXPECT_GT(hollow.pixelColor(10, 12).green(), 100);  // the outline
    EXPECT_FALSE(testing_support::saveScreenshot(backdrop, "caret_unfocused").empty());
}

// A host with real fonts, so a block caret draws the character under it.
class FontCaretHost : public CaretHost {
  public:
    // If the font cannot be loaded, fonts stays null and cell keeps its default value, so a test
    // has to check fonts before it uses either.
    FontCaretHost() {
        auto loaded = render::FontSet::load("DejaVu Sans Mono", 14, 1);
        if (!loaded) return;
        fonts = loaded.value();
        cell = fonts->cell();
    }
    bool hasFocus() const override { return true; }
    FrameSize caretCellSize() const override { return cell; }
    render::TextShaper* caretTextShaper() override { return &shaper; }
    render::GlyphImageCache* caretGlyphCache() override { return &glyphs; }

    std::shared_ptr<render::FontSet> fonts;
    FrameSize cell;
    // The shaper and the glyph cache belong to the host and are lent out as plain pointers, so the
    // host has to be declared before the caret that uses it.
    render::TextShaper shaper;
    render::GlyphImageCache glyphs;
};

TEST(CaretView, ABlockCaretDrawsTheCharacterUnderItInItsTextColour) {
    testing_support::widgetApplication();
    FontCaretHost host;
    // Stops here without the font, since the sizes below are all derived from its cell.
    ASSERT_TRUE(host.fonts) << "the test font DejaVu Sans Mono is missing";
    const FrameSize cell = host.cell;
    QWidget backdrop;
    backdrop.resize(static_cast<int>(cell.width * 6), static_cast<int>(cell.height * 2));
    backdrop.setAutoFillBackground(true);
    QPalette palette = backdrop.palette();
    palette.setColor(QPalette::Window, Qt::black);
    backdrop.setPalette(palette);
    // Two cells in and half a cell down, so the caret has backdrop on each side. The sizes are cut
    // to whole pixels, as QRect holds integers.
    const QRect frame(static_cast<int>(cell.width * 2), static_cast<int>(cell.height / 2),
                      static_cast<int>(cell.width), static_cast<int>(cell.height));
    CaretView caret(frame, CursorStyle::steadyBlock, &host, &backdrop);
    CaretRenderData data;
    data.character = "W";
    data.code = U'W';
    data.font = data.normalFont = render::frameFonts(host.fonts).normalReference;
    // The caret is (255, 204, 0) and the text (0, 0, 153), far enough apart to tell by thresholds
    // on red, green and blue.
    data.cursorColor = FrameColor{1, 0.8, 0, 1};
    data.textColor = FrameColor{0, 0, 0.6, 1};
    caret.setText(data);
    caret.updateCursorStyle();
    backdrop.show();
    const QImage image = backdrop.grab().toImage();
    EXPECT_FALSE(testing_support::saveScreenshot(backdrop, "caret_character").empty());
    int glyphPixels = 0;
    int caretPixels = 0;
    // QRect's bottom() and right() are the last row and column inside it, hence the <= in both
    // loops.
    for (int y = frame.top(); y <= frame.bottom(); ++y)
        for (int x = frame.left(); x <= frame.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Blended pixels at the glyph's edge may count for neither side: an even mix of the
            // two colours is about (128, 102, 77). Black backdrop counts for neither too.
            if (c.blue() > 100 && c.red() < 60) ++glyphPixels;
            if (c.red() > 240 && c.green() > 190) ++caretPixels;
        }
    EXPECT_GT(glyphPixels, 10);
    // The letter has to leave most of the block in the caret's colour; a cell filled with the text
    // colour would pass the check above but not this one.
    EXPECT_GT(caretPixels, glyphPixels);
}

TEST(CaretVisibility, ScrollsBackToTheCursorButNotDuringSynchronizedOutput) {
    // Ten columns, three rows and 50 lines of scrollback. Ten lines and the empty one the cursor
    // ends on make 11 rows, so yBase is 11 - 3 = 8.
    TerminalFixture f(sized(10, 3, 50));
    for (int i = 0; i < 10; ++i) f.feed("line\r\n");
    Terminal& t = f.t();
    const int bottom = t.buffer().yBase();
    std::vector<int> scrolls;
    // Records the row without moving the view, so yDisp stays where the test puts it.
    auto scrollTo = [&](int row) { scrolls.push_back(row); };

    ensureCaretIsVisible(t, scrollTo);
    EXPECT_TRUE(scrolls.empty());
    // Looks at the oldest line, with the cursor out of sight. The scroll asked for goes to yBase,
    // not just far enough to uncover the cursor.
    t.terminalLock().withLock([&] { t.buffer().setYDisp(0); });
    ensureCaretIsVisible(t, scrollTo);
    EXPECT_EQ(scrolls, (std::vector<int>{bottom}));

    f.feed("\x1b[?2026h");
    // Without this check a mode that was not recognised would show up below as a scroll target,
    // with no hint of the cause.
    ASSERT_TRUE(t.terminalLock().withLock([&] { return t.synchronizedOutputActive(); }));
    // The same position that caused a scroll above; only the synchronized output mode differs.
    t.terminalLock().withLock([&] { t.buffer().setYDisp(0); });
    EXPECT_FALSE(caretScrollTarget(t));
}

}  // namespace
}  // namespace tervix
