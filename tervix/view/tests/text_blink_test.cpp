// Text blink: when its timer runs, what a tick flips and marks, and that
// every way of stopping leaves the text visible.
#include <gtest/gtest.h>

#include "tervix/core/tests/terminal_fixture.h"
#include <QGuiApplication>
#include <QTest>

#include "tervix/view/caret/text_blink.h"
#include "tervix/view/caret/text_blink_driver.h"
#include "tervix/view/tests/view_parts_application.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

class FakeBlinkHost : public TextBlinkHost {
  public:
    explicit FakeBlinkHost(const TerminalOptions& options) : fixture(options) {}
    Terminal* blinkTerminal() override { return &fixture.t(); }
    bool isInWindow() const override { return inWindow; }
    bool reduceMotion() const override { return reduced; }
    std::vector<int> lastFrameBlinkRows() override { return frameRows; }
    void requestFrame() override { ++frameRequests; }
    void startBlinkTimer() override {
        ++timerStarts;
        if (driver) driver->startTimer();
    }
    void stopBlinkTimer() override {
        ++timerStops;
        if (driver) driver->stopTimer();
    }

    // Clears the terminal's dirty ranges as a prepared frame would.
    void consumeDirtyRows() {
        fixture.t().terminalLock().withLock([&] { fixture.t().clearUpdateRange(); });
    }

    TerminalFixture fixture;
    bool inWindow = true;
    bool reduced = false;
    std::vector<int> frameRows;
    int frameRequests = 0;
    int timerStarts = 0;
    int timerStops = 0;
    TextBlinkDriver* driver = nullptr;
};

TEST(TextBlink, FindsRowsWithBlinkingCellsOnScreenOnly) {
    FakeBlinkHost host(sized(10, 3, 20));
    host.fixture.feed("plain\r\n\x1b[5mblink\x1b[m\r\n\x1b[41m  \x1b[m");
    TextBlink blink(host);
    EXPECT_EQ(blink.visibleBlinkRows(), (std::vector<int>{1}));
    // Scrolled off the screen: no rows.
    host.fixture.feed("\r\n\r\n\r\n");
    EXPECT_TRUE(blink.visibleBlinkRows().empty());
    FakeBlinkHost empty(sized(10, 3));
    EXPECT_TRUE(TextBlink(empty).visibleBlinkRows().empty());
}

TEST(TextBlink, RunsOnlyWhileItCanBeSeenAndAlwaysStopsVisible) {
    FakeBlinkHost host(sized(10, 3, 20));
    host.fixture.feed("\x1b[5mB\x1b[m");
    TextBlink blink(host);
    blink.setup(true);
    EXPECT_TRUE(blink.running());
    EXPECT_EQ(host.timerStarts, 1);
    blink.setup(true);  // already set up
    blink.updateLifecycle(std::vector<int>{0});
    EXPECT_EQ(host.timerStarts, 1);

    // A tick flips the phase and marks the frame's rows for redraw.
    host.frameRows = {0};
    host.consumeDirtyRows();
    blink.tick();
    EXPECT_FALSE(blink.textBlinkVisible());
    EXPECT_EQ(host.fixture.t().getUpdateRange(), (std::pair{0, 0}));
    EXPECT_EQ(host.frameRequests, 1);

    // Deactivating stops it with the text shown, and redraws those rows.
    host.consumeDirtyRows();
    blink.setApplicationActive(false);
    EXPECT_FALSE(blink.running());
    EXPECT_TRUE(blink.textBlinkVisible());
    EXPECT_EQ(host.timerStops, 1);
    EXPECT_EQ(host.fixture.t().getUpdateRange(), (std::pair{0, 0}));
    EXPECT_EQ(host.frameRequests, 2);
    blink.setApplicationActive(true);
    EXPECT_TRUE(blink.running());

    // A frame without blinking rows stops it; its own frame redraws.
    blink.tick();
    const int requests = host.frameRequests;
    blink.updateLifecycle(std::vector<int>{});
    EXPECT_FALSE(blink.running());
    EXPECT_TRUE(blink.textBlinkVisible());
    EXPECT_EQ(host.frameRequests, requests);

    // Reduced motion: never runs.
    host.reduced = true;
    blink.updateLifecycle(std::vector<int>{0});
    EXPECT_FALSE(blink.running());
    host.reduced = false;
    blink.updateLifecycle(std::vector<int>{0});
    EXPECT_TRUE(blink.running());
    blink.tick();
    blink.stop();
    EXPECT_FALSE(blink.running());
    EXPECT_TRUE(blink.textBlinkVisible());
}

TEST(TextBlink, MarksScreenAndScrollInvariantRows) {
    FakeBlinkHost host(sized(10, 3, 20));
    for (int i = 0; i < 6; ++i) host.fixture.feed("x\r\n");
    Terminal& t = host.fixture.t();
    t.terminalLock().withLock([&] { t.buffer().setYDisp(2); });
    host.consumeDirtyRows();
    // Row 1 is above the viewport: only its absolute row is marked.
    TextBlink::invalidateTextBlinkRows(t, {1, 3});
    EXPECT_EQ(t.getUpdateRange(), (std::pair{1, 1}));
    EXPECT_EQ(t.getScrollInvariantUpdateRange(), (std::pair{1, 3}));
}

TEST(TextBlinkDriver, ItsTimerTicksTheBlinkAndStopsWithIt) {
    testing_support::widgetApplication();
    FakeBlinkHost host(sized(10, 3, 20));
    host.fixture.feed("\x1b[5mB\x1b[m");
    host.frameRows = {0};
    TextBlink blink(host);
    TextBlinkDriver driver(blink);
    host.driver = &driver;

    driver.setup();
    EXPECT_EQ(blink.applicationActive(),
              QGuiApplication::applicationState() == Qt::ApplicationActive);
    blink.setApplicationActive(true);
    ASSERT_TRUE(driver.timerActive());
    // The first tick hides the blinking text.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !blink.textBlinkVisible(); }, 10000));
    driver.stop();
    EXPECT_FALSE(driver.timerActive());
    EXPECT_TRUE(blink.textBlinkVisible());
}

}  // namespace
}  // namespace tervix
