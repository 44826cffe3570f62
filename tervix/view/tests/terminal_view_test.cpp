#include "tervix/view/terminal_view.h"

#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QFont>
#include <QPaintEvent>
#include <QRegion>
#include <QScreen>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <cstring>

#include <string>
#include <thread>
#include <vector>

#include "support/base64.h"
#include "tervix/core/tests/manual_timer_queue.h"
#include "tervix/view/cell_metrics.h"
#include "tervix/view/tests/qt_test_application.h"
#include "tervix/view/terminal_default_colours.h"

namespace tervix {
namespace {

using testing_support::ManualTimerQueue;
using testing_support::processEventsUntil;
using testing_support::qtTestApplication;

class RecordingViewDelegate final : public TerminalViewDelegate {
  public:
    std::vector<std::string> sent;
    std::vector<std::pair<int, int>> sizes;
    std::vector<double> scrolls;
    std::function<void(TerminalView&, const std::string&)> onSend;

    void sizeChanged(TerminalView&, int cols, int rows) override { sizes.emplace_back(cols, rows); }
    void setTerminalTitle(TerminalView&, const std::string&) override {}
    void hostCurrentDirectoryUpdate(TerminalView&, const std::optional<std::string>&) override {}
    void send(TerminalView& source, std::span<const std::uint8_t> data) override {
        sent.emplace_back(data.begin(), data.end());
        if (onSend) onSend(source, sent.back());
    }
    void scrolled(TerminalView&, double position) override { scrolls.push_back(position); }
    void rangeChanged(TerminalView&, int, int) override {}
};

QFont testFont() {
    QFont font("DejaVu Sans Mono");
    font.setPointSizeF(14);
    return font;
}

std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct ViewFixture {
    std::unique_ptr<TerminalView> view;
    std::shared_ptr<RecordingViewDelegate> delegate = std::make_shared<RecordingViewDelegate>();
    FrameSize cell;

    explicit ViewFixture(QSize frame = QSize(0, 0)) {
        qtTestApplication();
        view = std::make_unique<TerminalView>(frame, testFont(), TerminalOptions{});
        view->setBackingScaleOverride(1);
        view->setTerminalDelegate(delegate);
        cell = *view->cellDimension();
    }
};

TEST(TerminalViewLifecycle, AZeroFrameGivesTheOptionsGridAndARealFrameTheCellsThatFit) {
    ViewFixture zero;
    EXPECT_EQ(zero.view->terminalDimensions(), (TerminalDimensions{80, 25}));
    EXPECT_EQ(zero.view->terminal()->options().scrollback, 500);

    ViewFixture probe;
    const FrameSize cell = probe.cell;
    // 10.9 cells wide, 3.5 rows high: truncated.
    ViewFixture sized(QSize(static_cast<int>(cell.width * 10.9), static_cast<int>(cell.height * 3.5)));
    EXPECT_EQ(sized.view->terminalDimensions(), (TerminalDimensions{10, 3}));
}

TEST(TerminalViewLifecycle, AResizeReportsTheTerminalsOwnGridNeverZero) {
    ViewFixture f;
    const FrameSize cell = f.cell;
    const struct {
        QSize size;
        bool changed;
        std::pair<int, int> reported;
    } cases[] = {
        {QSize(static_cast<int>(cell.width * 30), static_cast<int>(cell.height * 10)), true, {30, 10}},
        // The same grid again only updates the pixel geometry.
        {QSize(static_cast<int>(cell.width * 30.5), static_cast<int>(cell.height * 10)), false, {}},
        // No width: the terminal's minimum of 2 columns is what is reported.
        {QSize(0, static_cast<int>(cell.height * 5)), true, {2, 5}},
        {QSize(static_cast<int>(cell.width * 12), 0), true, {12, 1}},
        {QSize(0, 0), false, {}},
    };
    for (const auto& c : cases) {
        f.delegate->sizes.clear();
        EXPECT_EQ(f.view->processSizeChange(c.size), c.changed) << c.size.width() << "x" << c.size.height();
        if (c.changed) {
            EXPECT_EQ(f.delegate->sizes, (std::vector<std::pair<int, int>>{c.reported}));
            EXPECT_EQ(f.view->terminalDimensions(),
                      (TerminalDimensions{c.reported.first, c.reported.second}));
        } else {
            EXPECT_TRUE(f.delegate->sizes.empty());
        }
    }
}

TEST(TerminalViewLifecycle, FocusIsReportedToTheProgramOnlyOnAChange) {
    ViewFixture f;
    f.view->feed(std::string_view("\x1b[?1004h"));
    const auto reports = [&] {
        processEventsUntil([] { return false; }, 30);
        return f.delegate->sent;
    };
    // Switching the mode on reports the current state once.
    reports();
    f.delegate->sent.clear();
    QFocusEvent in(QEvent::FocusIn);
    QCoreApplication::sendEvent(f.view.get(), &in);
    QCoreApplication::sendEvent(f.view.get(), &in);
    EXPECT_EQ(reports(), std::vector<std::string>{"\x1b[I"});
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(f.view.get(), &out);
    QCoreApplication::sendEvent(f.view.get(), &out);
    EXPECT_EQ(reports(), (std::vector<std::string>{"\x1b[I", "\x1b[O"}));
}

TEST(TerminalViewLifecycle, ShuttingDownTwiceIsHarmlessAndAfterwardsNothingBinds) {
    ViewFixture f;
    EXPECT_TRUE(f.view->updateUiClosed());
    EXPECT_EQ(f.view->uiShutdownState(), TerminalView::UIShutdownState::stopped);
    EXPECT_TRUE(f.view->updateUiClosed());
    EXPECT_TRUE(f.view->frameDriver()->invalidated());
    f.view->show();
    EXPECT_FALSE(f.view->frameDriver()->hasWindowSource());
    f.view->feed(std::string_view("after"));
    processEventsUntil([] { return false; }, 30);
    EXPECT_EQ(f.view->diagnostics().frames, 0);
}

TEST(TerminalViewSenders, AMainThreadSendIsDeliveredBeforeItReturns) {
    ViewFixture f;
    f.view->send(std::string_view("ls\r"));
    EXPECT_EQ(f.delegate->sent, std::vector<std::string>{"ls\r"});
    f.view->send(std::span<const std::uint8_t>());
    EXPECT_EQ(f.delegate->sent.size(), 2u);
    EXPECT_EQ(f.delegate->sent[1], "");
}

TEST(TerminalViewSenders, SendsFromOtherThreadsArriveLaterInOrderAndBeforeALaterMainSend) {
    ViewFixture f;
    std::thread([&] {
        for (int i = 0; i < 5; ++i) f.view->send(bytes(std::to_string(i)));
    }).join();
    EXPECT_TRUE(f.delegate->sent.empty());
    f.view->send(std::string_view("main"));
    // The main-thread bytes wait behind those from the other thread.
    EXPECT_TRUE(processEventsUntil([&] { return f.delegate->sent.size() == 6; }));
    EXPECT_EQ(f.delegate->sent, (std::vector<std::string>{"0", "1", "2", "3", "4", "main"}));
}

TEST(TerminalViewSenders, ASendFromInsideADeliveryRunsAfterTheBatch) {
    ViewFixture f;
    f.delegate->onSend = [](TerminalView& view, const std::string& data) {
        if (data == "a") view.send(std::string_view("nested"));
    };
    std::thread([&] {
        f.view->send(bytes("a"));
        f.view->send(bytes("b"));
    }).join();
    EXPECT_TRUE(processEventsUntil([&] { return f.delegate->sent.size() == 3; }));
    EXPECT_EQ(f.delegate->sent, (std::vector<std::string>{"a", "b", "nested"}));
}

TEST(TerminalViewSenders, FeedsReachTheTerminalAndAreCounted) {
    ViewFixture f;
    f.view->feed(std::string_view("\xe2\x82\xac"));
    std::thread([&] { f.view->feed(bytes("ab")); }).join();
    EXPECT_EQ(f.view->visibleRowsText(0, 1), std::vector<std::string>{"\xe2\x82\xac" "ab"});
    const ViewDiagnostics d = f.view->diagnostics();
    EXPECT_EQ(d.bytesFed, 5);
    EXPECT_EQ(d.batches, 2);
    // The terminal's replies come through the delegate on a later turn.
    f.view->feed(std::string_view("\x1b[5n"));
    EXPECT_TRUE(f.delegate->sent.empty());
    EXPECT_TRUE(processEventsUntil([&] { return !f.delegate->sent.empty(); }));
    EXPECT_EQ(f.delegate->sent, std::vector<std::string>{"\x1b[0n"});
}

TEST(TerminalViewSenders, ASoftResetTravelsLikeHostOutput) {
    ViewFixture f;
    f.view->feed(std::string_view("\x1b[?25l\x1b[4h"));
    f.view->softReset();
    const TerminalViewStateSnapshot state = f.view->terminalStateSnapshot();
    EXPECT_EQ(f.view->diagnostics().batches, 2);
    f.view->feed(std::string_view("x"));
    EXPECT_EQ(f.view->visibleRowsText(0, 1), std::vector<std::string>{"x"});
    (void)state;
}

TEST(CellMetrics, FontAndScaleGiveTheCell) {
    const struct {
        double advance, lineHeight, spacing, scale;
        FrameSize cell;
    } cases[] = {
        {7.8, 15.2, 1.2, 2, {8.0, 19.0}},
        {7.8, 15.2, 1.0, 1, {8.0, 16.0}},
        {8.43, 16.4, 1.0, 1, {8.0, 17.0}},
        {8.43, 16.4, 1.0, 2, {8.5, 17.0}},
        {8.43, 16.4, 1.0, 1.5, {26.0 / 3, 52.0 / 3}},
        {0.2, 15, 1, 1, {1, 15}},
        {8, 20000, 1, 1, {8, 8192}},
        {8, 0.1, 1, 1, {8, 1}},
    };
    for (const auto& c : cases) {
        const FrameSize cell = cellDimensionFor(c.advance, c.lineHeight, c.spacing, c.scale);
        EXPECT_DOUBLE_EQ(cell.width, c.cell.width) << c.advance << " at " << c.scale;
        EXPECT_DOUBLE_EQ(cell.height, c.cell.height) << c.lineHeight << " x " << c.spacing;
    }
}

TEST(CellMetrics, ViewSizesAndScalesGiveTheGridAndPixelCells) {
    const struct {
        FrameSize area, cell;
        double scale;
        GridSize grid;
        int pixelWidth, pixelHeight;
    } cases[] = {
        {{800, 480}, {8, 16}, 1, {100, 30}, 8, 16},
        {{807.9, 495.9}, {8, 16}, 2, {100, 30}, 16, 32},
        {{87.2, 40}, {8.5, 17}, 2, {10, 2}, 17, 34},
        {{0, 40}, {8, 16}, 1, {0, 2}, 8, 16},
        {{-5, 40}, {8, 16}, 1.5, {0, 2}, 12, 24},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gridFor(c.area, c.cell), c.grid) << c.area.width << "x" << c.area.height;
        const CellPixelSize pixels = cellPixelSizeFor(c.cell, c.scale);
        EXPECT_EQ(pixels.width, c.pixelWidth);
        EXPECT_EQ(pixels.height, c.pixelHeight);
    }
}

TEST(TerminalViewSizing, LineSpacingResizesTheGridAndTellsTheDelegate) {
    ViewFixture f(QSize(400, 200));
    const TerminalDimensions before = f.view->terminalDimensions();
    f.view->QWidget::resize(400, 200);
    f.view->setLineSpacing(2.0);
    const TerminalDimensions after = f.view->terminalDimensions();
    EXPECT_EQ(after.cols, before.cols);
    EXPECT_LT(after.rows, before.rows);
    ASSERT_FALSE(f.delegate->sizes.empty());
    EXPECT_EQ(f.delegate->sizes.back(), std::make_pair(after.cols, after.rows));
    EXPECT_GE(f.view->cellDimension()->height, 2 * f.cell.height - 1);
}

// Shows the view with the terminal's own colours, its frames paced by the
// returned source, ticked by the test.
std::shared_ptr<ManualTickSource> showTickedByHand(ViewFixture& f) {
    useTerminalDefaultColours(*f.view);
    auto ticks = std::make_shared<ManualTickSource>();
    f.view->useManualTickSource(ticks);
    f.view->QWidget::resize(200, 60);
    f.view->show();
    return ticks;
}

TEST(TerminalViewFrames, FedTextIsDrawnWithinTwoTicks) {
    ViewFixture f(QSize(200, 60));
    const auto ticks = showTickedByHand(f);
    processEventsUntil([] { return false; }, 50);
    f.view->feed(std::string_view("hello"));
    processEventsUntil([] { return false; }, 20);
    ticks->tick();
    ticks->tick();
    f.view->repaint();
    const QImage image = f.view->frameImage();
    ASSERT_FALSE(image.isNull());
    // Something lit in the first row's first five cells, nothing in row 3.
    const auto lit = [&](int x0, int y0, int x1, int y1) {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) count += qGray(image.pixel(x, y)) > 60;
        return count;
    };
    EXPECT_GT(lit(0, 0, static_cast<int>(f.cell.width * 5), static_cast<int>(f.cell.height)), 20);
    EXPECT_EQ(lit(0, static_cast<int>(f.cell.height * 2), image.width(), static_cast<int>(f.cell.height * 3)), 0);
}

// At rest a view prepares no frame: once its driver has paused, nothing it
// runs by itself (posted calls, timers, colour bookkeeping) asks for one; a
// byte of output makes exactly one, and the driver pauses again after it.
TEST(TerminalViewFrames, AtRestNoFrameIsPreparedAndOneByteOfOutputMakesExactlyOne) {
    ViewFixture f(QSize(200, 60));
    const auto ticks = showTickedByHand(f);
    // Whatever showing the view asks for (a first frame, or none where its
    // size and colours are already drawn) is drawn first.
    processEventsUntil([&] { return ticks->isRunning(); }, 200);
    for (int i = 0; i < 100 && ticks->isRunning(); ++i) {
        processEventsUntil([] { return false; }, 5);
        ticks->tick();
    }
    processEventsUntil([] { return false; }, 20);
    ASSERT_FALSE(ticks->isRunning()) << "the driver never pauses: something asks for frames at rest";
    const std::int64_t atRest = f.view->diagnostics().frames;

    processEventsUntil([] { return false; }, 300);
    EXPECT_FALSE(ticks->tick());
    EXPECT_FALSE(ticks->isRunning());
    EXPECT_EQ(f.view->diagnostics().frames, atRest);

    f.view->feed(std::string_view("x"));
    for (int i = 0; i < 20; ++i) {
        processEventsUntil([] { return false; }, 5);
        ticks->tick();
    }
    EXPECT_EQ(f.view->diagnostics().frames, atRest + 1);
    EXPECT_FALSE(ticks->isRunning());
}

// A line that scrolls the screen (a neighbour's `date`) is one frame: that
// frame also brings the scroller up to date and tells the delegate, with no
// second frame after it.
TEST(TerminalViewFrames, ALineThatScrollsTheScreenIsOneFrame) {
    ViewFixture f(QSize(200, 60));
    const auto ticks = showTickedByHand(f);
    const auto drain = [&] {
        for (int i = 0; i < 20; ++i) {
            processEventsUntil([] { return false; }, 5);
            ticks->tick();
        }
    };
    const int rows = f.view->terminalDimensions().rows;
    for (int i = 0; i < rows + 2; ++i) f.view->feed(std::string_view("line\r\n"));
    drain();
    ASSERT_FALSE(ticks->isRunning());
    const std::int64_t before = f.view->diagnostics().frames;
    const std::size_t scrolls = f.delegate->scrolls.size();

    f.view->feed(std::string_view("one more\r\n"));
    drain();
    EXPECT_EQ(f.view->diagnostics().frames, before + 1);
    EXPECT_EQ(f.delegate->scrolls.size(), scrolls + 1);
    EXPECT_FALSE(ticks->isRunning());
}

// Ticks until the frame driver pauses (nothing left to draw) and stays
// paused for 20 ms: what was fed or stepped reaches the driver through the
// event loop, so it may start only after this is called.
void settle(TerminalView& view, ManualTickSource& ticks) {
    for (int i = 0; i < 200; ++i) {
        processEventsUntil([&] { return ticks.isRunning(); }, 20);
        if (!ticks.isRunning()) break;
        ticks.tick();
    }
    view.repaint();
}

// The paint events a widget gets, by area.
class PaintRecorder final : public QObject {
  public:
    explicit PaintRecorder(QWidget& widget) { widget.installEventFilter(this); }
    QRegion painted;
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return false;
    }
};

// Output that scrolls the screen moves the rows already drawn instead of
// drawing them again, and the frame looks the same as one drawn whole:
// lines scrolling up (colours, wide characters), a scroll region, and
// lines scrolling down from the top.
TEST(TerminalViewFrames, RowsMovedWhenOutputScrollsLookAsIfDrawnWhole) {
    qtTestApplication();
    struct Case {
        const char* name;
        std::string setup;
        std::string step;  // %d: the step's number
        bool moves;
    };
    const std::vector<Case> cases{
        {"lines scrolling up", "", "\x1b[3%dmline %d \xe6\x97\xa5\xe6\x9c\xac \x1b[1mbold\x1b[0m\r\n", true},
        {"a scroll region", "top\r\n\x1b[3;8r\x1b[8;1H", "\r\nregion %d \x1b[7minverse\x1b[0m", true},
        {"lines scrolling down", "\x1b[H", "\x1bM\x1b[4%dm down %d \x1b[0m\r", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stepText = [&](int i) {
            char text[160];
            std::snprintf(text, sizeof text, c.step.c_str(), i % 7 + 1, i);
            return std::string(text);
        };
        QWidget stepwiseWindow, wholeWindow;
        auto* stepwise = new TerminalView(QSize(400, 200), testFont(), TerminalOptions{}, &stepwiseWindow);
        auto* whole = new TerminalView(QSize(400, 200), testFont(), TerminalOptions{}, &wholeWindow);
        std::string all = c.setup;
        for (int i = 0; i < 30; ++i) all += stepText(i);
        auto stepwiseTicks = std::make_shared<ManualTickSource>();
        auto wholeTicks = std::make_shared<ManualTickSource>();
        for (auto [view, ticks] : {std::pair{stepwise, stepwiseTicks}, std::pair{whole, wholeTicks}}) {
            view->setBackingScaleOverride(1);
            useTerminalDefaultColours(*view);
            view->useManualTickSource(ticks);
            view->parentWidget()->resize(400, 200);
            view->parentWidget()->show();
        }
        stepwise->feed(std::string_view(c.setup));
        settle(*stepwise, *stepwiseTicks);
        for (int i = 0; i < 30; ++i) {
            stepwise->feed(std::string_view(stepText(i)));
            settle(*stepwise, *stepwiseTicks);
        }
        whole->feed(std::string_view(all));
        settle(*whole, *wholeTicks);
        const QImage moved = stepwise->frameImage();
        const QImage drawn = whole->frameImage();
        ASSERT_EQ(moved.size(), drawn.size());
        int differing = 0;
        for (int y = 0; y < moved.height(); ++y)
            if (std::memcmp(moved.constScanLine(y), drawn.constScanLine(y), static_cast<std::size_t>(moved.bytesPerLine())) != 0)
                ++differing;
        EXPECT_EQ(differing, 0) << "pixel rows differ from the frame drawn whole";
        if (c.moves) {
            EXPECT_GT(stepwise->backingRows().rowsMoved(), 0u);
        }
    }
}

// The window's pixels of a view, as its backing store holds them: a grab
// of the widget would paint it whole again.
QImage windowPixels(QWidget& window) {
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Output that scrolls the screen moves the view's pixels in the window, so
// that only the new rows (and the caret) are painted, several frames
// between two paints included; the window then looks exactly as one whose
// view was drawn whole. Where the pixels cannot be moved as they are (a
// widget over the view, a faded view over what differs from row to row) the
// window still looks right.
TEST(TerminalViewFrames, RowsScrolledInTheWindowLookAsIfDrawnWhole) {
    qtTestApplication();
    const QSize size(400, 240);
    QImage plain(size, QImage::Format_ARGB32_Premultiplied);
    plain.fill(QColor(0x30, 0x40, 0x50));
    QImage gradient(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(gradient.scanLine(y)), size.width(),
                    qRgb(y, 0x40, 0x80));
    struct Case {
        const char* name;
        std::string setup;
        std::string step;  // %d: the step's number
        double opacity;
        const QImage* underlay;
        bool widgetOver;
        bool movesInWindow;
    };
    const std::string line = "\x1b[3%dmline %d \xe6\x97\xa5\xe6\x9c\xac \x1b[1mbold\x1b[0m\r\n";
    const std::vector<Case> cases{
        {"lines scrolling up", "", line, 1, nullptr, false, true},
        {"faded over one colour", "", line, 0.6, &plain, false, true},
        // The caret sits in the middle of the view, over rows that move.
        {"a scroll region", "top\r\n\x1b[3;7r\x1b[7;1H", "\r\nregion %d \x1b[7minverse\x1b[0m", 1,
         nullptr, false, true},
        {"lines scrolling down", "\x1b[H", "\x1bM\x1b[4%dm down %d \x1b[0m\r", 1, nullptr, false,
         true},
        {"faded over a gradient", "", line, 0.6, &gradient, false, false},
        {"a widget over the view", "", line, 1, nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stepText = [&](int i) {
            char text[160];
            std::snprintf(text, sizeof text, c.step.c_str(), i % 7 + 1, i);
            return std::string(text);
        };
        QWidget stepwiseWindow, wholeWindow;
        auto* stepwise = new TerminalView(size, testFont(), TerminalOptions{}, &stepwiseWindow);
        auto* whole = new TerminalView(size, testFont(), TerminalOptions{}, &wholeWindow);
        std::string all = c.setup;
        for (int i = 0; i < 24; ++i)
            all += stepText(i);
        auto stepwiseTicks = std::make_shared<ManualTickSource>();
        auto wholeTicks = std::make_shared<ManualTickSource>();
        for (auto [view, ticks] :
             {std::pair{stepwise, stepwiseTicks}, std::pair{whole, wholeTicks}}) {
            view->setBackingScaleOverride(1);
            useTerminalDefaultColours(*view);
            view->useManualTickSource(ticks);
            // Neither is focused: the caret looks the same in both.
            view->setFocusPolicy(Qt::NoFocus);
            view->setContentOpacity(c.opacity);
            if (c.underlay) view->setUnderlay([&c](const QWidget&) { return c.underlay; });
            if (c.widgetOver) {
                auto* over = new QWidget(view->parentWidget());
                over->setAutoFillBackground(true);
                over->setPalette(QPalette(QColor(0xc0, 0x80, 0x40)));
                over->setGeometry(250, 60, 100, 80);
                over->raise();
            }
            view->parentWidget()->resize(size);
            view->parentWidget()->show();
        }
        stepwise->feed(std::string_view(c.setup));
        settle(*stepwise, *stepwiseTicks);
        std::optional<PaintRecorder> recorder;
        for (int i = 0; i < 24; ++i) {
            // Once the screen is full and its caret still.
            if (i == 15) recorder.emplace(*stepwise);
            // One to three frames before each paint.
            stepwise->feed(std::string_view(stepText(i)));
            stepwise->frameTick();
            if (i % 3 != 2 && i != 23) continue;
            processEventsUntil([] { return false; }, 20);
        }
        for (int i = 0; i < 20 && stepwiseTicks->isRunning(); ++i) {
            processEventsUntil([] { return false; }, 5);
            stepwiseTicks->tick();
        }
        processEventsUntil([] { return false; }, 30);
        whole->feed(std::string_view(all));
        settle(*whole, *wholeTicks);
        processEventsUntil([] { return false; }, 30);

        const QImage moved = windowPixels(stepwiseWindow);
        const QImage drawn = windowPixels(wholeWindow);
        ASSERT_EQ(moved.size(), drawn.size());
        int differing = 0;
        for (int y = 0; y < moved.height(); ++y)
            if (std::memcmp(moved.constScanLine(y), drawn.constScanLine(y),
                            static_cast<std::size_t>(moved.bytesPerLine())) != 0)
                ++differing;
        EXPECT_EQ(differing, 0) << "pixel rows of the window differ from the view drawn whole";
        // Moved, paints take the new rows of their frames and the caret, not
        // the view.
        int painted = 0;
        for (const QRect& r : recorder->painted)
            painted += r.width() * r.height();
        const int viewArea = size.width() * size.height();
        if (c.movesInWindow)
            EXPECT_LT(painted, viewArea / 2)
                << "painted " << painted << " of " << viewArea << " px";
        else
            EXPECT_GE(painted, viewArea / 2);
    }
}

// A faded view (an unfocused pane over its card) shows its frame at an
// opacity: one changed cell repaints that cell's row, not the whole view as
// an opacity effect would; the frame as drawn is the same, only shown
// fainter; and a new opacity repaints the view without preparing a frame.
TEST(TerminalViewFrames, AFadedViewRepaintsOnlyTheRowsThatChanged) {
    qtTestApplication();
    QWidget card;
    card.resize(400, 200);
    auto* view = new TerminalView(QSize(400, 200), testFont(), TerminalOptions{}, &card);
    view->setBackingScaleOverride(1);
    view->setAttribute(Qt::WA_OpaquePaintEvent, false);
    useTerminalDefaultColours(*view);
    auto ticks = std::make_shared<ManualTickSource>();
    view->useManualTickSource(ticks);
    view->setContentOpacity(0.5);
    EXPECT_EQ(view->contentOpacity(), 0.5);
    card.show();
    view->feed(std::string_view("ready"));
    settle(*view, *ticks);
    view->feed(std::string_view("x"));
    settle(*view, *ticks);
    processEventsUntil([] { return false; }, 50);
    const QImage before = view->frameImage();

    PaintRecorder recorder(*view);
    view->feed(std::string_view("y"));
    // As settle(), without its repaint of the whole view.
    for (int i = 0; i < 100 && ticks->isRunning(); ++i) {
        processEventsUntil([] { return false; }, 5);
        ticks->tick();
    }
    processEventsUntil([] { return false; }, 20);
    const double cellHeight = view->cellDimension() ? view->cellDimension()->height : 0;
    ASSERT_GT(recorder.paints, 0);
    // The row, and the caret's cell where it overlaps the next.
    EXPECT_LE(recorder.painted.boundingRect().height(), 2 * static_cast<int>(std::ceil(cellHeight)))
        << "painted " << recorder.painted.boundingRect().height() << " px for one changed cell in " << recorder.paints << " paints";
    // The rows below, drawn before, are left as they were.
    const QImage after = view->frameImage();
    const int below = 2 * static_cast<int>(std::ceil(cellHeight));
    EXPECT_EQ(after.copy(0, below, after.width(), after.height() - below),
              before.copy(0, below, before.width(), before.height() - below));

    const std::int64_t frames = view->diagnostics().frames;
    recorder.painted = QRegion();
    view->setContentOpacity(1);
    processEventsUntil([] { return false; }, 20);
    view->repaint();
    EXPECT_EQ(recorder.painted.boundingRect(), view->rect());
    EXPECT_EQ(view->diagnostics().frames, frames);
}

// A theme gives a view all its colours at once, as the app does: the view
// is drawn in the new colours by one frame, and the terminal's echo of the
// view's own colours draws nothing more (it drew the whole view again).
TEST(TerminalViewFrames, ATakenThemeIsDrawnByOneFrame) {
    ViewFixture f(QSize(200, 60));
    const auto ticks = showTickedByHand(f);
    f.view->feed(std::string_view("ready"));
    settle(*f.view, *ticks);
    const std::int64_t frames = f.view->diagnostics().frames;

    const QColor background(0x20, 0x30, 0x40), foreground(0xe0, 0xd0, 0xc0);
    const std::vector<Color> palette(16, Color(0x8080, 0x4040, 0x2020));
    f.view->installColors(palette);
    f.view->setNativeBackgroundColor(background);
    f.view->setNativeForegroundColor(foreground);
    f.view->setCaretColor(QColor(0xff, 0x00, 0x80));
    f.view->setSelectedTextBackgroundColor(QColor(0x40, 0x40, 0x90));
    f.view->setSelectedTextForegroundColor(foreground);
    f.view->redrawWithWindow();
    // As settle(), without its repaint of the whole view; the frame may be
    // asked for from the event loop.
    processEventsUntil([&] { return ticks->isRunning(); });
    for (int i = 0; i < 100 && ticks->isRunning(); ++i) {
        processEventsUntil([] { return false; }, 5);
        ticks->tick();
    }
    processEventsUntil([] { return false; }, 50);

    EXPECT_EQ(f.view->diagnostics().frames, frames + 1);
    const QImage image = f.view->frameImage();
    EXPECT_EQ(QColor(image.pixel(image.width() - 2, image.height() - 2)), background);
    EXPECT_EQ(f.view->nativeForegroundColor().rgb(), foreground.rgb());
}

// A view whose terminal plays a kitty animation on a hand-driven clock and
// draws on hand-driven ticks: a 1 x 1 image over the first two cells, frame 1
// red (gapless), then green and blue, 400 ms each, shown from green on.
struct AnimatedView {
    ViewFixture f{QSize(200, 60)};
    std::shared_ptr<ManualTimerQueue> queue = std::make_shared<ManualTimerQueue>();
    std::shared_ptr<ManualTickSource> ticks = std::make_shared<ManualTickSource>();

    AnimatedView() {
        useTerminalDefaultColours(*f.view);
        f.view->terminal()->setTimerQueue(queue);
        f.view->useManualTickSource(ticks);
        f.view->QWidget::resize(200, 60);
        f.view->show();
        processEventsUntil([] { return false; }, 20);
        const auto frame = [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
            return base64::encode(std::string{char(r), char(g), char(b), char(255)});
        };
        feed("a=T,f=32,s=1,v=1,i=5,c=2,r=1,C=1,q=2;" + frame(255, 0, 0));
        feed("a=f,i=5,f=32,s=1,v=1,z=400,q=2;" + frame(0, 255, 0));
        feed("a=f,i=5,f=32,s=1,v=1,z=400,q=2;" + frame(0, 0, 255));
        feed("a=a,i=5,s=3");
        settle(*f.view, *ticks);
    }
    void feed(const std::string& control) { f.view->feed("\x1b_G" + control + "\x1b\\"); }
    QRgb pixel() {
        const QPoint inside(static_cast<int>(f.cell.width), static_cast<int>(f.cell.height / 2));
        return f.view->frameImage().pixel(inside);
    }
};

// A playing kitty animation is drawn frame after frame with no output: each
// step of the animation timer asks the view for a frame.
TEST(TerminalViewFrames, AKittyAnimationPlaysWithNothingFed) {
    AnimatedView a;
    auto& f = a.f;
    auto& queue = a.queue;
    auto& ticks = a.ticks;
    const auto pixel = [&] { return a.pixel(); };
    ASSERT_FALSE(ticks->isRunning());
    EXPECT_EQ(pixel(), qRgb(0, 255, 0));

    const int order[] = {0, 1, 0};  // blue, green, blue
    for (int step : order) {
        queue->advance(std::chrono::milliseconds(400));
        settle(*f.view, *ticks);
        EXPECT_EQ(pixel(), step == 0 ? qRgb(0, 0, 255) : qRgb(0, 255, 0));
    }

    // Stopped, the animation's last timer finds nothing to step and arms no
    // other; the view rests on the frame it showed.
    a.feed("a=a,i=5,s=1");
    settle(*f.view, *ticks);
    queue->advance(std::chrono::milliseconds(400));
    processEventsUntil([] { return false; }, 20);
    EXPECT_EQ(queue->pendingCount(), 0u);
    EXPECT_FALSE(ticks->isRunning());
    EXPECT_EQ(pixel(), qRgb(0, 0, 255));
}

// Hidden (a pane in a tab not shown), the view's animation arms no timer, so
// nothing wakes the app for it; shown again it draws the frame the
// animation's own clock has reached, and steps on in that phase.
TEST(TerminalViewFrames, AHiddenViewsAnimationWakesNothingAndResumesInPhase) {
    AnimatedView a;
    a.queue->advance(std::chrono::milliseconds(100));
    a.f.view->hide();
    processEventsUntil([] { return false; }, 20);
    EXPECT_EQ(a.queue->pendingCount(), 0u);
    // Green from 0, blue from 400, green from 800, blue from 1200.
    a.queue->advance(std::chrono::milliseconds(900));
    a.f.view->show();
    settle(*a.f.view, *a.ticks);
    EXPECT_EQ(a.pixel(), qRgb(0, 255, 0));
    a.queue->advance(std::chrono::milliseconds(190));
    settle(*a.f.view, *a.ticks);
    EXPECT_EQ(a.pixel(), qRgb(0, 255, 0));
    a.queue->advance(std::chrono::milliseconds(20));
    settle(*a.f.view, *a.ticks);
    EXPECT_EQ(a.pixel(), qRgb(0, 0, 255));
}

}  // namespace
}  // namespace tervix
