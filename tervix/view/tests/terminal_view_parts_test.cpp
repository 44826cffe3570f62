// A real TerminalView with its parts in place: the caret widget follows the
// cursor and blinks only with focus, blinking text blinks in the drawn
// frame, the find shortcut opens a bar whose searches select and scroll,
// the debug view and the diagnostics follow the frames, an OSC 1337 image
// lands in the drawn frame, and a GPU renderer binds through its interface.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QFocusEvent>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tervix/core/terminal/selection_service.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/view/debug/terminal_debug_view.h"
#include "tervix/view/find/terminal_find_bar_view.h"
#include "tervix/view/renderer/renderer_binding.h"
#include "tervix/view/terminal_default_colours.h"
#include "tervix/view/terminal_view.h"
#include "tervix/view/view_font.h"
#include "tervix/view/tests/qt_test_application.h"
#include "tervix/view/tests/view_parts_application.h"

namespace tervix {
namespace {

using testing_support::processEventsUntil;
using testing_support::qtTestApplication;

// Keeps scroll positions and OSC 1337 content, the two things these tests read from the host's
// side, and ignores the other calls.
class QuietDelegate final : public TerminalViewDelegate {
  public:
    std::vector<double> scrolls;
    void sizeChanged(TerminalView&, int, int) override {}
    void setTerminalTitle(TerminalView&, const std::string&) override {}
    void hostCurrentDirectoryUpdate(TerminalView&, const std::optional<std::string>&) override {}
    void send(TerminalView&, std::span<const std::uint8_t>) override {}
    void scrolled(TerminalView&, double position) override { scrolls.push_back(position); }
    void rangeChanged(TerminalView&, int, int) override {}
    std::vector<std::string> contents;
    void iTermContent(TerminalView&, std::span<const std::uint8_t> content) override {
        contents.emplace_back(content.begin(), content.end());
    }
};

// A shown view of cols x rows cells on a manual tick source, focused.
struct ShownView {
    std::unique_ptr<TerminalView> view;
    std::shared_ptr<ManualTickSource> ticks = std::make_shared<ManualTickSource>();
    std::shared_ptr<QuietDelegate> delegate = std::make_shared<QuietDelegate>();
    FrameSize cell;

    // Builds the view in the order its parts need: application first, then the scale before the
    // cell is measured, and the manual ticks before the view is shown. The cell then gives the
    // widget its size, rounded up so that the last column and row fit.
    explicit ShownView(int cols = 20, int rows = 5, TerminalOptions options = {}) {
        qtTestApplication();
        QFont font("DejaVu Sans Mono");
        font.setPointSizeF(14);
        view = std::make_unique<TerminalView>(QSize(0, 0), font, options);
        view->setBackingScaleOverride(1);
        useTerminalDefaultColours(*view);
        view->setTerminalDelegate(delegate);
        cell = *view->cellDimension();
        view->useManualTickSource(ticks);
        view->resize(static_cast<int>(std::ceil(cell.width * cols)),
                     static_cast<int>(std::ceil(cell.height * rows)));
        view->show();
        settle();
    }

    void settle(int ms = 20) { processEventsUntil([] { return false; }, ms); }
    void focus() {
        // Activates the window and also sends the focus event by hand, so the view gets a FocusIn
        // however the platform treats the activation.
        QApplication::setActiveWindow(view.get());
        QFocusEvent in(QEvent::FocusIn);
        QCoreApplication::sendEvent(view.get(), &in);
        settle();
    }
    void unfocus() {
        // Only the event is sent. The window isn't deactivated and no other widget is given the
        // focus.
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(view.get(), &out);
        settle();
    }
    // Output, then frames until the driver has drawn it.
    void show(std::string_view bytes) {
        view->feed(bytes);
        frame();
    }
    void frame() {
        // Posted work runs first, so the ticks find the fed output already in place. repaint()
        // then paints before returning, where update() would leave it to a later event, so callers
        // can read the frame image straight away.
        settle(5);
        ticks->tick();
        ticks->tick();
        view->repaint();
    }
    // Pixels of the drawn frame in a cell rectangle brighter than the
    // background.
    int lit(int col, int row, int cols, int rows) const {
        // Counts pixels whose grey value, from 0 to 255, is above 60. This presumes a dark
        // background, so a blank cell counts 0 and glyph strokes add to the total.
        const QImage image = view->frameImage();
        int count = 0;
        // Clipped to the image, because a rectangle that reaches the last column may round past
        // its edge and QImage::pixel must not be given coordinates outside.
        const int x1 = std::min(image.width(), static_cast<int>(cell.width * (col + cols)));
        const int y1 = std::min(image.height(), static_cast<int>(cell.height * (row + rows)));
        for (int y = static_cast<int>(cell.height * row); y < y1; ++y)
            for (int x = static_cast<int>(cell.width * col); x < x1; ++x)
                count += qGray(image.pixel(x, y)) > 60;
        return count;
    }
    int yDisp() {
        // Reads the first visible row under the terminal lock.
        return view->terminal()->terminalLock().withLock(
            [&] { return view->terminal()->buffer().yDisp(); });
    }
};

// ---- Caret ----

TEST(TerminalViewCaret, FollowsTheCursorCellAndHidesWithIt) {
    ShownView v;
    v.show("abc");
    CaretView* caret = v.view->caretView();
    // Fatal when null, as the lines after it dereference the pointer.
    ASSERT_NE(caret, nullptr);
    EXPECT_EQ(caret->parentWidget(), v.view.get());
    EXPECT_TRUE(caret->isVisible());
    // Three letters put the cursor on column 3. Here as below, the expected rectangle is rounded
    // outwards to whole pixels.
    EXPECT_EQ(caret->geometry(), QRectF(3 * v.cell.width, 0, v.cell.width, v.cell.height).toAlignedRect());
    // On a double-height line the caret is two cells wide at twice the offset.
    v.show("\r\n\x1b#3\x1b[2;2H");
    // The cursor was sent to column 2 counted from one, index 1. Cells on this line are twice as
    // wide, so it starts at 2 cell widths and is 2 wide.
    EXPECT_EQ(caret->geometry(),
              QRectF(2 * v.cell.width, v.cell.height, 2 * v.cell.width, v.cell.height).toAlignedRect());
    // Back on an ordinary line the caret must shrink to one cell again: index 1 now means an
    // offset of one width.
    v.show("\x1b[1;2H");
    EXPECT_EQ(caret->geometry(), QRectF(v.cell.width, 0, v.cell.width, v.cell.height).toAlignedRect());
    // Mode 25 is the cursor's visibility. The caret widget itself is hidden and shown with it.
    v.show("\x1b[?25l");
    EXPECT_FALSE(caret->isVisible());
    v.show("\x1b[?25h");
    EXPECT_TRUE(caret->isVisible());
    // The program's cursor style (DECSCUSR) reaches the caret.
    v.show("\x1b[6 q");
    // DECSCUSR 6 is a steady bar, and 3 a blinking underline.
    EXPECT_EQ(caret->style(), CursorStyle::steadyBar);
    v.show("\x1b[3 q");
    EXPECT_EQ(caret->style(), CursorStyle::blinkUnderline);
}

TEST(TerminalViewHostCalls, CursorStyleColoursPaletteAndProgramContent) {
    ShownView v;
    v.show("x");
    CaretView& caret = *v.view->caretView();
    // The host's cursor setting reaches the caret as the program's would.
    v.view->setCursorStyle(CursorStyle::steadyUnderline);
    v.frame();
    EXPECT_EQ(caret.style(), CursorStyle::steadyUnderline);

    // Read before any cursor colour is set, to be compared once the colours are removed.
    const QColor textColour = v.view->nativeForegroundColor();
    // Channels have 16 bits here, so ffff is full strength.
    const Color red(0xffff, 0, 0), blue(0, 0, 0xffff);
    v.view->setCursorColor(red, blue);
    EXPECT_FALSE(v.view->cursorColorIsDefault());
    EXPECT_EQ(v.view->caretColorValue(), TerminalViewColor::qColor(red));
    EXPECT_EQ(v.view->caretTextColorValue(), TerminalViewColor::qColor(blue));
    v.view->setCursorColor(std::nullopt, std::nullopt);
    EXPECT_TRUE(v.view->cursorColorIsDefault());
    // Without a colour of its own the caret takes the text colour, while the text under it has no
    // override at all, not a default one.
    EXPECT_EQ(v.view->caretColorValue(), textColour);
    EXPECT_EQ(v.view->caretTextColorValue(), std::nullopt);

    v.view->setAnsi256PaletteStrategy(Ansi256PaletteStrategy::xterm);
    EXPECT_EQ(v.view->ansi256PaletteStrategy(), Ansi256PaletteStrategy::xterm);

    // OSC 1337 content other than an inline image goes to the host whole.
    v.show("\x1b]1337;SetUserVar=a=Yg==\x07");
    // The host gets what follows "1337;" up to the terminator, with the base64 value still
    // encoded.
    EXPECT_EQ(v.delegate->contents, std::vector<std::string>{"SetUserVar=a=Yg=="});
}

TEST(TerminalViewCaret, BlinksOnlyWithFocusUnlessFocusIsNotTracked) {
    ShownView v;
    v.show("x");
    CaretView& caret = *v.view->caretView();
    // Fatal, because with a steady style nothing would blink and the checks below would say
    // nothing about focus.
    ASSERT_EQ(caret.style(), CursorStyle::blinkBlock);
    v.focus();
    ASSERT_TRUE(v.view->hasFocus());
    EXPECT_TRUE(caret.blink().animating());
    v.unfocus();
    EXPECT_FALSE(caret.blink().animating());
    // Losing focus must also undo a fade in progress, or the caret could stay half transparent.
    EXPECT_DOUBLE_EQ(caret.currentOpacity(), 1.0);
    // The view is still without focus here. With tracking off the blink starts at once, and
    // turning tracking on again stops it, with no focus event in between.
    v.view->setCaretViewTracksFocus(false);
    EXPECT_TRUE(caret.blink().animating());
    v.view->setCaretViewTracksFocus(true);
    EXPECT_FALSE(caret.blink().animating());
}

TEST(TerminalViewCaret, InputHoldsTheCaretSolidAndScrollsBackToIt) {
    ShownView v;
    std::string lines;
    // Thirty lines and the cursor's row fill 31 rows. With 5 on the screen, 26 lie above it, so
    // scrolling to the top really moves the view.
    for (int i = 0; i < 30; ++i) lines += "line " + std::to_string(i) + "\r\n";
    v.show(lines);
    // The caret blinks only with focus, and the waits for a lower opacity below need it to fade.
    v.focus();
    CaretView& caret = *v.view->caretView();
    // Mid-fade, then a key: solid at once.
    processEventsUntil([&] { return caret.currentOpacity() < 0.9; }, 2000);
    v.view->scrollTo(0, true);
    ASSERT_EQ(v.yDisp(), 0);
    v.view->send(std::string_view("k"));
    // Checked straight after send(), with no events run in between: the reset is part of the call
    // itself and doesn't wait for a frame.
    EXPECT_DOUBLE_EQ(caret.currentOpacity(), 1.0);
    EXPECT_GT(v.yDisp(), 0);
    // Jumping back to the caret is reported to the host as position 1.0, the bottom.
    EXPECT_EQ(v.delegate->scrolls.back(), 1.0);

    v.view->setCursorBlinkResetsOnInput(false);
    processEventsUntil([&] { return caret.currentOpacity() < 0.9; }, 2000);
    v.view->send(std::string_view("k"));
    // With the reset switched off, the same key leaves the fade where it was.
    EXPECT_LT(caret.currentOpacity(), 1.0);
}

// ---- Text blink ----

TEST(TerminalViewTextBlink, BlinkingTextIsShownAndHiddenInTheDrawnFrame) {
    ShownView v;
    // "BLINK" takes columns 0 to 4 and "steady" columns 6 to 11, which is what the lit() calls
    // below measure.
    v.show("\x1b[5mBLINK\x1b[0m steady");
    EXPECT_TRUE(v.view->textBlinkRunning());
    const int steady = v.lit(6, 0, 6, 1);
    // At least some 20 lit pixels prove that both words were drawn. Otherwise the later count of 0
    // could come from a blank frame.
    ASSERT_GT(v.lit(0, 0, 5, 1), 20);
    ASSERT_GT(steady, 20);
    // The 0.7 s timer hides the text; the next frame redraws its row.
    ASSERT_TRUE(processEventsUntil([&] { return !v.view->textBlinkVisible(); }, 3000));
    v.frame();
    EXPECT_EQ(v.lit(0, 0, 5, 1), 0);
    // Exactly as many pixels as before: hiding the blinking text must not touch the rest of its
    // row.
    EXPECT_EQ(v.lit(6, 0, 6, 1), steady);
    ASSERT_TRUE(processEventsUntil([&] { return v.view->textBlinkVisible(); }, 3000));
    v.frame();
    EXPECT_GT(v.lit(0, 0, 5, 1), 20);

    // Once no blinking text is on screen the blink stops, text shown.
    v.show("\x1b[2J");
    EXPECT_FALSE(v.view->textBlinkRunning());
    // The blink must not stop in its hidden phase, or text that blinks later would start out
    // invisible.
    EXPECT_TRUE(v.view->textBlinkVisible());
}

TEST(TerminalViewTextBlink, StopsWhenHiddenOrMotionIsReduced) {
    ShownView v;
    v.show("\x1b[5mB\x1b[0m");
    ASSERT_TRUE(v.view->textBlinkRunning());
    v.view->setReduceMotion(true);
    EXPECT_FALSE(v.view->textBlinkRunning());
    // Reduced motion means the text stays shown, not hidden.
    EXPECT_TRUE(v.view->textBlinkVisible());
    v.view->setReduceMotion(false);
    // Starts again without new output: the blinking cell on the screen is enough.
    EXPECT_TRUE(v.view->textBlinkRunning());
    v.view->hide();
    EXPECT_FALSE(v.view->textBlinkRunning());
    v.view->show();
    v.settle();
    EXPECT_TRUE(v.view->textBlinkRunning());
}

// ---- Find ----

view::KeyPress ctrlShift(char letter) {
    // Fills in the key press that Ctrl+Shift and a letter give. `letter` must be from 'a' to 'z',
    // since the values are worked out from its distance to 'a': 'f' gives control byte 6 as the
    // characters and 'F' without modifiers.
    view::KeyPress press;
    press.characters = std::string(1, static_cast<char>(letter - 'a' + 1));
    press.charactersIgnoringModifiers = std::string(1, static_cast<char>(letter - 'a' + 'A'));
    press.charactersWithoutModifiers = std::string(1, letter);
    press.modifiers.control = true;
    press.modifiers.shift = true;
    return press;
}

std::pair<Position, Position> selected(TerminalView& view) {
    // Selection and lock belong together: both ends are copied inside one locked section, so they
    // describe the same selection. An inactive one fails the test but still returns its positions.
    return view.terminal()->terminalLock().withLock([&] {
        EXPECT_TRUE(view.selection()->active());
        return std::pair{view.selection()->start(), view.selection()->end()};
    });
}

TEST(TerminalViewFind, TheShortcutOpensTheBarWhoseKeysMoveThroughMatches) {
    ShownView v(80, 5);
    std::string out;
    for (int i = 0; i < 30; ++i) out += (i == 3 || i == 20 ? "a needle\r\n" : "hay\r\n");
    v.show(out);
    const int bottom = v.yDisp();
    // With the first visible row past 20, both matches lie above the screen and neither can be
    // shown without scrolling.
    ASSERT_GT(bottom, 20);

    // The key press is mapped to an action and then performed by hand, so the shortcut table and
    // the bar are checked one after the other.
    const std::optional<view::ViewAction> action = view::viewActionFor(ctrlShift('f'));
    ASSERT_EQ(action, view::ViewAction::showFind);
    v.view->performFindAction(*action);
    TerminalFindBarView* bar = v.view->findBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->searchField()->hasFocus());
    // Drawn in the desktop's colours, not the terminal's background.
    EXPECT_NE(bar->palette().color(QPalette::Window), v.view->palette().color(QPalette::Window));
    EXPECT_EQ(bar->palette().color(QPalette::ButtonText), QApplication::palette().color(QPalette::ButtonText));

    // Typing searches at once: the match below the top, then Return goes on
    // and Shift+Return comes back.
    QTest::keyClicks(bar->searchField(), "needle");
    EXPECT_EQ(v.view->findBarTerm(), "needle");
    // Taken without pressing Return: typing alone must have selected a match.
    const auto first = selected(*v.view);
    QTest::keyClick(bar->searchField(), Qt::Key_Return);
    const auto second = selected(*v.view);
    EXPECT_NE(first.first.row, second.first.row);
    // In "a needle" the word begins at column 2 and the selection ends at 2 + 6 = 8, one past its
    // last letter.
    EXPECT_EQ(second.first.col, 2);
    EXPECT_EQ(second.second, (Position{8, second.first.row}));
    QTest::keyClick(bar->searchField(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(selected(*v.view).first, first.first);

    // Both matches lie in the scrollback: the current one was scrolled into
    // view and is drawn selected.
    const int matchRow = first.first.row;
    // Together with the next line this says that the match lies in the five visible rows, from
    // yDisp up to but not including yDisp + 5.
    EXPECT_LE(v.yDisp(), matchRow);
    EXPECT_GT(v.yDisp() + 5, matchRow);
    v.frame();
    // Samples column 2, the 'n', two pixels below the top of the match's row. That high in the
    // cell a lower-case letter has no stroke, so the pixel shows the selection's background.
    const QImage image = v.view->frameImage();
    const QColor highlight = image.pixelColor(static_cast<int>(v.cell.width * 2.5),
                                              static_cast<int>(v.cell.height * (matchRow - v.yDisp()) + 2));
    EXPECT_EQ(highlight.rgb(), QColor::fromRgbF(0, 166 / 255.0, 178 / 255.0).rgb());
    testing_support::saveScreenshot(*v.view, "terminal-view-find");

    QTest::keyClick(bar->searchField(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
}

TEST(TerminalViewFind, TheAlternateScreenNeverScrollsAndAMissClearsTheSelection) {
    ShownView v(20, 5);
    std::string out;
    for (int i = 0; i < 30; ++i) out += (i == 2 ? "needle\r\n" : "hay\r\n");
    v.show(out);
    const int bottom = v.yDisp();
    v.show("\x1b[?1049hneedle on alt");
    EXPECT_TRUE(v.view->findNext("needle", {}, true));
    // The search finds the text on the alternate screen, which has no scrollback, so the first
    // visible row stays 0.
    EXPECT_EQ(v.yDisp(), 0);
    v.show("\x1b[?1049l");
    // Leaving the alternate screen brings back the position of the normal one, unmoved by the
    // search made in the meantime.
    EXPECT_EQ(v.yDisp(), bottom);
    EXPECT_FALSE(v.view->findNext("absent", {}, true));
    EXPECT_FALSE(v.view->terminal()->terminalLock().withLock([&] { return v.view->selection()->active(); }));
    EXPECT_EQ(v.view->searchMatchSummary("needle", {}, 100), (SearchMatchSummary{0, 1}));
}

// ---- Debug view and diagnostics ----

TEST(TerminalViewDebugView, IsRefreshedAfterEveryFrame) {
    ShownView v;
    // The view is passed as the Qt parent and so deletes the debug view. The test can go on
    // reading it after it has been detached below.
    auto* debug = new TerminalDebugView(*v.view->terminal(), v.view.get());
    v.view->setDebugView(debug);
    v.show("abcde");
    // x and y are the cursor's column and row from zero: five letters leave it at 5, 0.
    EXPECT_TRUE(debug->statusText().startsWith("x: 5 y: 0 ")) << debug->statusText().toStdString();
    v.show("\r\nxy");
    EXPECT_TRUE(debug->statusText().startsWith("x: 2 y: 1 ")) << debug->statusText().toStdString();
    v.view->setDebugView(nullptr);
    v.show("\r\n");
    // Once detached, the debug view keeps its last text although the line feed has moved the
    // cursor.
    EXPECT_TRUE(debug->statusText().startsWith("x: 2 y: 1 "));
}

TEST(TerminalViewDiagnostics, CountFramesDrawsAndFeedsAndResetTogether) {
    qtTestApplication();
    TerminalView fresh;
    // A view that has never been fed or drawn must start from zeros.
    EXPECT_EQ(fresh.diagnostics(), ViewDiagnostics{});

    ShownView v;
    // The fixture has already shown the view, so the counters are cleared before measuring.
    v.view->resetDiagnostics();
    v.view->feed(std::string_view("0123456789"));
    v.view->feed(std::string_view("\xc3\xa9"));
    v.frame();
    const ViewDiagnostics d = v.view->diagnostics();
    // Ten digits and the two UTF-8 bytes of one accented letter make 12: bytes are counted, not
    // characters. Two feeds make 2 batches, with a mean of 12 / 2 = 6.
    EXPECT_EQ(d.bytesFed, 12);
    EXPECT_EQ(d.batches, 2);
    EXPECT_EQ(d.meanBatchBytes(), 6);
    // Lower bounds only, since the number of frames depends on timing. A tick may find nothing to
    // draw, so there can be more ticks than frames.
    EXPECT_GE(d.frames, 1);
    EXPECT_GE(d.ticks, d.frames);
    EXPECT_GE(d.renders, 1);
    EXPECT_EQ(d.metricsCacheLookups, 0);

    v.view->resetDiagnostics();
    EXPECT_EQ(v.view->diagnostics(), ViewDiagnostics{});
}

// ---- Inline images ----

QByteArray pngOf(const QImage& image) {
    QByteArray png;
    // The buffer writes straight into `png`, so the array is complete once save() has run.
    QBuffer device(&png);
    device.open(QIODevice::WriteOnly);
    image.save(&device, "PNG");
    return png;
}

TEST(TerminalViewImages, AnOsc1337ImageIsDrawnWhereTheCursorWas) {
    ShownView v(20, 6);
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 0));
    // The size is asked for in cells, so the square picture is stretched to 4 columns by 2 rows
    // whatever the font's cell measures.
    const std::string osc = "\x1b]1337;File=inline=1;width=4;height=2:" +
                            pngOf(picture).toBase64().toStdString() + "\x07";
    v.show("ab" + osc + "z");
    // Two rows of red, four cells wide, from column 2; the cursor is back in
    // that column below them.
    const QImage image = v.view->frameImage();
    // Takes positions in cells, where .5 is a cell's centre. The limits leave room for slight
    // colour changes from scaling.
    const auto red = [&](double col, double row) {
        const QColor c = image.pixelColor(static_cast<int>(v.cell.width * col),
                                          static_cast<int>(v.cell.height * row));
        return c.red() > 200 && c.green() < 60 && c.blue() < 60;
    };
    // The picture covers columns 2 to 5 and rows 0 to 1. The four probes hit its first and last
    // cell and the cells just outside its right and left edges.
    EXPECT_TRUE(red(2.5, 0.5));
    EXPECT_TRUE(red(5.5, 1.5));
    EXPECT_FALSE(red(6.5, 0.5));
    EXPECT_FALSE(red(1.5, 0.5));
    EXPECT_EQ(v.view->visibleRowsText(2, 3), std::vector<std::string>{"  z"});
    testing_support::saveScreenshot(*v.view, "terminal-view-osc1337");

    // Data that is no image shows nothing and moves nothing.
    v.show("\r\x1b]1337;File=inline=1:bm90IGFuIGltYWdl\x07" "q");
    // The carriage return goes to column 0 and the "q" replaces the blank there, next to the old
    // "z". Had the bad image moved the cursor, "q" would be somewhere else.
    EXPECT_EQ(v.view->visibleRowsText(2, 3), std::vector<std::string>{"q z"});
}

// ---- GPU renderer binding ----

class FakeSurface final : public RenderSurface {
  public:
    explicit FakeSurface(RenderSurfaceKind kind) : kind_(kind) {}
    RenderSurfaceKind kind() const override { return kind_; }
    bool needsExternalDrawCall() const override { return kind_ == RenderSurfaceKind::layer; }
    // Follows the two kinds of surface: a layer only announces that it needs drawing and leaves
    // that to someone else, while a widget draws at once, inside this call. Either callback may be
    // unset.
    void requestDisplay() override {
        ++displayRequests;
        if (kind_ == RenderSurfaceKind::layer) {
            if (onNeedsDisplay) onNeedsDisplay();
        } else if (onDraw) {
            onDraw();
        }
    }
    void setRenderContentsScale(double scale) override { contentsScale = scale; }
    void setRenderDrawableSize(QSizeF size) override { drawableSize = size; }

    int displayRequests = 0;
    double contentsScale = 0;
    QSizeF drawableSize;

  private:
    RenderSurfaceKind kind_;
};

// A renderer that draws nothing and counts what it is asked to do, so the tests see the binding's
// calls without a GPU.
class FakeRenderer final : public GpuFrameRenderer {
  public:
    FrameSemaphore& frameSemaphore() override { return semaphore_; }
    void setPreparedSnapshot(std::optional<PreparedSnapshot> prepared) override {
        // Remembers only that a snapshot was handed over. The snapshot itself is dropped when the
        // call returns.
        hasPrepared_ = prepared.has_value();
    }
    bool hasPreparedSnapshot() const override { return hasPrepared_; }
    void render() override { ++renders; }
    int completedRenderCount() const override { return renders; }
    GpuProfileCounters totalProfileCounters() const override {
        GpuProfileCounters c;
        // An arbitrary but recognisable number, which a test looks for in the view's diagnostics.
        c.glyphDrawCalls = 7;
        return c;
    }
    void resetRenderCounters() override { renders = 0; }
    void setRedrawCallback(std::function<void()> callback) override { redraw = std::move(callback); }
    void resetCursorBlink() override { ++blinkResets; }

    // Atomic because with a layer surface render() runs on the render thread while the test reads
    // the count on its own.
    std::atomic<int> renders{0};
    int blinkResets = 0;
    std::function<void()> redraw;

  private:
    // Must stay declared before the semaphore, which is constructed from it. The semaphore has a
    // single slot, so one wait that isn't signalled makes the renderer look busy.
    SteadyFrameClock clock_;
    FrameSemaphore semaphore_{clock_, 1};
    bool hasPrepared_ = false;
};

class FakeDevice final : public GpuDevice {
  public:
    std::unique_ptr<RenderSurface> makeSurface(RenderSurfaceKind kind, const QRect& frame,
                                               double contentsScale, bool) override {
        // Counted before a renderer is asked for, so an attempt whose renderer is refused still
        // adds one.
        ++surfacesMade;
        auto surface = std::make_unique<FakeSurface>(kind);
        surface->setGeometry(frame);
        surface->contentsScale = contentsScale;
        return surface;
    }
    Result<std::shared_ptr<GpuFrameRenderer>> makeRenderer(RenderSurface&) override {
        if (failRenderer) return fail("renderer refused");
        // The device keeps a share of each renderer. Tests reach the newest with back(), and their
        // references stay valid after the view has let go of it.
        renderers.push_back(std::make_shared<FakeRenderer>());
        return std::shared_ptr<GpuFrameRenderer>(renderers.back());
    }
    int surfacesMade = 0;
    bool failRenderer = false;
    std::vector<std::shared_ptr<FakeRenderer>> renderers;
};

// The base has built and shown the view before the provider is installed, so the GPU starts off
// and a test turns it on itself.
struct GpuView : ShownView {
    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
    GpuView() {
        view->setGpuDeviceProvider([d = device] { return d; });
    }
    // The cast holds because FakeDevice makes no other kind of surface. With the renderer off, a
    // null pointer comes back as null.
    FakeSurface* surface() { return static_cast<FakeSurface*>(view->gpuSurface()); }
};

TEST(TerminalViewRenderer, OffByDefaultAndNeedsADevice) {
    ShownView v;
    EXPECT_FALSE(v.view->isUsingGpuRenderer());
    EXPECT_FALSE(v.view->isUsingRenderLoop());
    // No device provider was installed here, so switching on must fail with a message and leave
    // the view painting as before.
    const Result<void> on = v.view->setUseGpu(true);
    EXPECT_EQ(on.message(), "No OpenGL device is available.");
    EXPECT_FALSE(v.view->isUsingGpuRenderer());
    // Called with no renderer bound, to show that ordinary painting still works afterwards.
    v.view->drawGpuFrameNow();
    v.show("painted");
    EXPECT_GT(v.lit(0, 0, 7, 1), 20);
    EXPECT_GE(v.view->diagnostics().renders, 1);
}

TEST(TerminalViewRenderer, ARendererThatStaysBusyCannotBeSwitchedOffAndSaysWhy) {
    GpuView v;
    ASSERT_TRUE(v.view->setUseGpu(true));
    // A frame that never completes holds the renderer's slot.
    FrameSemaphore& slot = v.device->renderers.back()->frameSemaphore();
    // Takes the only slot. The deadline is the present moment, so the call succeeds at once or
    // fails without waiting.
    ASSERT_TRUE(slot.waitUntil(SteadyFrameClock().now()));
    const Result<void> off = v.view->setUseGpu(false);
    EXPECT_EQ(off.message(), "The OpenGL renderer did not become idle before teardown.");
    // A refused teardown leaves the renderer bound and in use, so switching off can be tried again
    // once the slot is free.
    EXPECT_TRUE(v.view->isUsingGpuRenderer());
    slot.signal();
    EXPECT_TRUE(v.view->setUseGpu(false));
    EXPECT_FALSE(v.view->isUsingGpuRenderer());
}

TEST(TerminalViewRenderer, TheWidgetSurfaceIsTheDefaultUnlessTheEnvironmentAsksForLayers) {
    // Only an unset variable and "0" mean the widget surface. Any other value asks for layers,
    // even "false" and the empty string.
    const struct {
        const char* value;
        bool layer;
    } cases[] = {{nullptr, false}, {"0", false}, {"1", true}, {"false", true}, {"", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        EXPECT_EQ(RendererBinding::layerSurfaceFromEnvironment(c.value), c.layer);
    }
    EXPECT_EQ(RendererBinding::defaultUsesLayerSurface(),
              RendererBinding::layerSurfaceFromEnvironment(std::getenv("TERVIX_METAL_LAYER")));

    // A view switched on without choosing builds the process's default kind.
    GpuView v;
    EXPECT_EQ(v.view->usesGpuLayerSurface(), RendererBinding::defaultUsesLayerSurface());
    ASSERT_TRUE(v.view->setUseGpu(true));
    ASSERT_NE(v.surface(), nullptr);
    // The fixed expectations hold only where the variable is unset, so the test also passes in an
    // environment that asks for layers.
    if (!std::getenv("TERVIX_METAL_LAYER")) {
        EXPECT_EQ(v.surface()->kind(), RenderSurfaceKind::widget);
        EXPECT_FALSE(v.view->isUsingRenderLoop());
    }
}

TEST(TerminalViewRenderer, AWidgetSurfaceDrawsFramesOnTheMainThreadAndCoversTheView) {
    GpuView v;
    v.device->failRenderer = true;
    EXPECT_EQ(v.view->setUseGpu(true).message(), "renderer refused");
    EXPECT_FALSE(v.view->isUsingGpuRenderer());
    EXPECT_EQ(v.surface(), nullptr);
    v.device->failRenderer = false;

    ASSERT_TRUE(v.view->setUsesGpuLayerSurface(false));
    ASSERT_TRUE(v.view->setUseGpu(true));
    // Switching on twice is meant: the second call succeeds without building another surface,
    // which the count below confirms.
    ASSERT_TRUE(v.view->setUseGpu(true));
    EXPECT_EQ(v.device->surfacesMade, 2);  // the refused attempt and this one
    ASSERT_NE(v.surface(), nullptr);
    EXPECT_FALSE(v.view->isUsingRenderLoop());
    EXPECT_EQ(v.surface()->parentWidget(), v.view.get());
    EXPECT_EQ(v.surface()->geometry(), v.view->rect());
    // It keeps covering the view as the view's size changes.
    const QSize size = v.view->size();
    // The surface is a child widget with its own geometry, so it has to be resized along with the
    // view.
    v.view->resize(size.width() + 37, size.height() + 11);
    EXPECT_EQ(v.surface()->geometry(), v.view->rect());
    v.view->resize(size);
    EXPECT_EQ(v.surface()->geometry(), v.view->rect());

    FakeRenderer& renderer = *v.device->renderers.back();
    const int before = renderer.renders;
    v.show("abc");
    EXPECT_GT(renderer.renders, before);
    // While the GPU renderer is on, the caret widget stays hidden. It comes back at the end, when
    // painting takes over.
    EXPECT_FALSE(v.view->caretView()->isVisible());
    const ViewDiagnostics d = v.view->diagnostics();
    EXPECT_EQ(d.glyphDrawCalls, 7);
    // The view's total may exceed the renderer's own count, as the view can have painted frames
    // before the switch.
    EXPECT_GE(d.renders, renderer.renders);
    // The renderer's own redraw wish becomes a frame request.
    const int frames = v.view->diagnostics().frames;
    // Calls the function the view registered with setRedrawCallback, as a renderer does when it
    // wants another frame.
    renderer.redraw();
    v.frame();
    EXPECT_GT(v.view->diagnostics().frames, frames);

    v.view->send(std::string_view("k"));
    // Input resets the blink in the renderer too, once for one send().
    EXPECT_EQ(renderer.blinkResets, 1);

    ASSERT_TRUE(v.view->setUseGpu(false));
    EXPECT_EQ(v.surface(), nullptr);
    v.show("d");
    EXPECT_TRUE(v.view->caretView()->isVisible());
    EXPECT_GT(v.lit(0, 0, 4, 1), 20);
}

TEST(TerminalViewRenderer, ALayerSurfaceIsDrawnByTheRenderThread) {
    GpuView v;
    ASSERT_TRUE(v.view->setUsesGpuLayerSurface(true));
    ASSERT_TRUE(v.view->setUseGpu(true));
    ASSERT_TRUE(v.view->isUsingRenderLoop());
    FakeRenderer& renderer = *v.device->renderers.back();
    const int before = renderer.renders;
    v.view->feed(std::string_view("from the render thread"));
    v.frame();
    // Another thread does the drawing, so the count is polled rather than expected right after the
    // frame.
    EXPECT_TRUE(processEventsUntil([&] { return renderer.renders > before; }));
    EXPECT_TRUE(processEventsUntil([&] { return v.view->diagnostics().renderLoopFrames >= 1; }));
    // Out of sight no render thread waits; back in sight it runs again.
    v.view->hide();
    EXPECT_FALSE(v.view->isUsingRenderLoop());
    v.view->show();
    v.settle();
    EXPECT_TRUE(v.view->isUsingRenderLoop());

    // Never below 1; removing the override returns to the window's scale.
    v.view->setGpuScaleFactorOverride(0.5);
    // 0.5 is raised to 1.0, while 3 below is taken as it is.
    EXPECT_EQ(v.surface()->contentsScale, 1.0);
    v.view->setGpuScaleFactorOverride(3);
    EXPECT_EQ(v.surface()->contentsScale, 3.0);
    // The drawable is measured in pixels, three for every logical one in both directions.
    EXPECT_EQ(v.surface()->drawableSize, QSizeF(3.0 * v.view->width(), 3.0 * v.view->height()));

    // Switching the surface kind while on rebuilds it without a loop.
    ASSERT_TRUE(v.view->setUsesGpuLayerSurface(false));
    EXPECT_TRUE(v.view->isUsingGpuRenderer());
    EXPECT_EQ(v.surface()->kind(), RenderSurfaceKind::widget);
    EXPECT_FALSE(v.view->isUsingRenderLoop());

    // Closing the interface also tears the renderer down, surface included.
    EXPECT_TRUE(v.view->updateUiClosed());
    EXPECT_FALSE(v.view->isUsingGpuRenderer());
    EXPECT_EQ(v.surface(), nullptr);
}

TEST(TerminalViewRenderer, MovingToAnotherWindowRebuildsTheSurfaceOrFallsBackToPainting) {
    GpuView v;
    ASSERT_TRUE(v.view->setUsesGpuLayerSurface(false));
    ASSERT_TRUE(v.view->setUseGpu(true));
    v.show("x");
    RenderSurface* old = v.surface();
    QWidget other;
    other.resize(400, 200);
    other.show();
    v.view->setParent(&other);
    // Qt hides a widget when its parent changes, so it has to be shown again before anything is
    // drawn.
    v.view->show();
    v.settle();
    // One surface for the first window and one for the second: moving builds a new one instead of
    // carrying the old one over.
    ASSERT_EQ(v.device->surfacesMade, 2);
    EXPECT_NE(v.surface(), old);
    EXPECT_GE(v.device->renderers.back()->renders, 1);

    // A renderer the new window cannot have: the view paints again.
    v.device->failRenderer = true;
    // Also takes the view out of `other` before that window is destroyed at the end of the test. A
    // QWidget deletes its children, and this one belongs to the fixture.
    v.view->setParent(nullptr);
    v.view->show();
    v.settle();
    // A refusal during the move must not leave a half-bound renderer: the GPU is off, the surface
    // gone, and output and caret are painted again.
    EXPECT_FALSE(v.view->isUsingGpuRenderer());
    EXPECT_EQ(v.surface(), nullptr);
    v.show("painted");
    EXPECT_TRUE(v.view->caretView()->isVisible());
    EXPECT_GT(v.lit(0, 0, 7, 1), 20);
}

}  // namespace
}  // namespace tervix
