// Text blink: when its timer runs, what a tick flips and marks, and that
// every way of stopping leaves the text visible.
#include <gtest/gtest.h>

#include "tervix/core/tests/terminal_fixture.h"
#include "tervix/view/caret/text_blink.h"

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
    void startBlinkTimer() override { ++timerStarts; }
    void stopBlinkTimer() override { ++timerStops; }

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

}  // namespace
}  // namespace tervix
