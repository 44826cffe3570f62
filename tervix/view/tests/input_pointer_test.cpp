// Pointer events through the view: which become mouse reports in which
// mode and encoding, where a point lands (also on right-to-left rows), the
// selection gestures, and where the wheel goes.
#include <gtest/gtest.h>

#include "tervix/view/input/mouse_input.h"
#include "tervix/view/input/scroll_controller.h"
#include "tervix/view/input/wheel_input.h"
#include "tervix/view/tests/input_test_host.h"

namespace tervix::view {
namespace {

using namespace testing;

// Pointer and wheel events go through MouseInput, WheelInput and ScrollController, all wired to a
// real terminal in TestInputHost. A test first feeds escape sequences or text to set the state,
// then sends events and compares what comes out. Mouse reports are read from the terminal
// delegate's replies, cursor and page keys from the host's inputs, and reports made by
// sendMouseEvent from its delegateSends. The action recorder counts timer starts and keeps scroll
// positions without acting on them.
class RecordingPointerActions : public MouseInputActions, public ScrollNotifications {
  public:
    int timerStarts = 0;
    int timerStops = 0;
    int overlayShows = 0;
    // Both position callbacks append here in call order, so an unchanged size shows that neither
    // was called.
    std::vector<double> positions;
    // Scroll requests made by the mouse go nowhere. The tests move the view through the scroller
    // instead.
    void scrollUp(int) override {}
    void scrollDown(int) override {}
    void startAutoScrollTimer() override { ++timerStarts; }
    void stopAutoScrollTimer() override { ++timerStops; }
    void updateHoverLink(Position, std::optional<bool>) override {}
    bool openLinkForClick(Position, bool) override { return false; }
    void viewportMoved(double position, bool) override { positions.push_back(position); }
    void scrollbackChanged(double position) override { positions.push_back(position); }
    void showOverlayScroller() override { ++overlayShows; }
};

// Members are initialised in the order they are declared, so host and actions must come before the
// three components built from them. The wheel's clock captures this, so a copied fixture would go
// on reading the time of the one it was copied from.
struct PointerFixture {
    TestInputHost host;
    RecordingPointerActions actions;
    MouseInput mouse{host, actions};
    ScrollController scroller{host, actions};
    // Nanoseconds, read by the wheel in place of a real clock. Time stands still until a test adds
    // to it, which makes the refilling of the report budget exact.
    std::uint64_t now = 1'000'000'000;
    WheelInput wheel{host, mouse, scroller, [this] { return now; }};

    // Copies the replies and then clears them, so a call returns only what came since the one
    // before. Tests also call it just to drop reports they don't check.
    std::vector<std::string> reports() {
        auto out = host.replies();
        host.replies().clear();
        return out;
    }
};

// A point in the middle of a cell (cells are 10 x 20 points).
PointerEvent at(int col, int row, int button = 0, KeyModifiers modifiers = {}, int clicks = 1) {
    PointerEvent e;
    // Column 5 gives x = 55, the middle of 50 to 60. Cells outside the grid are allowed: row 27
    // gives y = 550, which is below the 480-point view.
    e.x = col * 10 + 5;
    e.y = row * 20 + 10;
    e.button = button;
    e.modifiers = modifiers;
    e.clickCount = clicks;
    return e;
}

KeyModifiers withShift() {
    KeyModifiers m;
    m.shift = true;
    return m;
}

KeyModifiers withControl() {
    KeyModifiers m;
    m.control = true;
    return m;
}

using Reports = std::vector<std::string>;

// A case is one press and release in cell 0,0. It gets a fresh fixture, so modes set by one row of
// the table can't reach the next.
TEST(MouseInput, ReportsByModeAndEncoding) {
    struct Case {
        const char* name;
        const char* modes;
        int button;
        KeyModifiers modifiers;
        // The reports expected for both events together, in order. An empty list means the program
        // must hear nothing.
        Reports pressAndRelease;
    };
    // The X10 encoding adds 32 to the button code and 33 to the zero-based column and row, so
    // button 0 in the first cell is a space and two exclamation marks. Its release always has code
    // 3, written "#". Control adds 16: 0 + 16 + 32 = 48 is "0", and 3 + 16 + 32 = 51 is "3". SGR
    // writes plain numbers, keeps the button on release and marks that with a small m. Shift adds
    // 4 there when the program has captured it.
    const Case cases[] = {
        {"x10: press only, no modifiers", "\x1b[?9h", 0, withControl(), {"\x1b[M !!"}},
        {"vt200 x10 encoding", "\x1b[?1000h", 0, {}, {"\x1b[M !!", "\x1b[M#!!"}},
        {"vt200 control", "\x1b[?1000h", 0, withControl(), {"\x1b[M0!!", "\x1b[M3!!"}},
        {"sgr right button", "\x1b[?1000h\x1b[?1006h", 2, {}, {"\x1b[<2;1;1M", "\x1b[<2;1;1m"}},
        {"sgr middle button", "\x1b[?1000h\x1b[?1006h", 1, {}, {"\x1b[<1;1;1M", "\x1b[<1;1;1m"}},
        {"shift bypasses", "\x1b[?1000h\x1b[?1006h", 0, withShift(), {}},
        {"shift captured", "\x1b[?1000h\x1b[?1006h\x1b[>1s", 0, withShift(),
         {"\x1b[<4;1;1M", "\x1b[<4;1;1m"}},
        {"off", "", 0, {}, {}},
    };
    for (const Case& c : cases) {
        PointerFixture f;
        f.host.feed(c.modes);
        const PointerEvent e = at(0, 0, c.button, c.modifiers);
        // The left button has its own pair of handlers. Middle (1) and right (2) share the
        // auxiliary pair and are told apart by the event's button field.
        if (c.button == 0) {
            f.mouse.mouseDown(e);
            f.mouse.mouseUp(e);
        } else {
            f.mouse.auxiliaryMouseDown(e);
            f.mouse.auxiliaryMouseUp(e);
        }
        EXPECT_EQ(f.reports(), c.pressAndRelease) << c.name;
    }
}

// The three modes build on each other: 1000 reports presses and releases, 1002 adds motion with a
// button down, and 1003 adds motion without one.
TEST(MouseInput, DragsAndMotion) {
    PointerFixture f;
    f.host.feed("\x1b[?1000h\x1b[?1006h");
    f.mouse.mouseDown(at(1, 1));
    f.mouse.mouseDragged(at(5, 1));
    EXPECT_EQ(f.reports(), Reports{"\x1b[<0;2;2M"}) << "vt200 sends no drags";
    EXPECT_FALSE(f.mouse.selectionActive()) << "and selects nothing";
    f.mouse.mouseUp(at(5, 1));
    f.reports();

    f.host.feed("\x1b[?1002h");
    f.mouse.mouseDown(at(1, 1));
    f.mouse.mouseDragged(at(5, 1));
    f.mouse.mouseMoved(at(6, 1));
    // Motion adds 32 to the button code, so a left drag is 0 + 32 = 32, at column 5 + 1 = 6. The
    // mouseMoved call leaves no trace, since no button goes with it and 1002 is the mode in force.
    EXPECT_EQ(f.reports(), (Reports{"\x1b[<0;2;2M", "\x1b[<32;6;2M"}));
    f.mouse.mouseUp(at(5, 1));
    f.reports();

    f.host.feed("\x1b[?1003h");
    f.mouse.allowMouseReporting = false;
    f.mouse.mouseMoved(at(6, 1));
    // 35 is 32 for motion plus 3 for no button.
    EXPECT_EQ(f.reports(), Reports{"\x1b[<35;7;2M"}) << "motion ignores the switch";
}

TEST(MouseInput, ProgrammaticReportsGoToTheHost) {
    PointerFixture f;
    f.host.feed("\x1b[?1000h\x1b[?1006h");
    // The second argument marks a release, hence the small m. Cell 4,2 is zero-based and becomes
    // 5;3.
    f.mouse.sendMouseEvent(2, true, false, false, false, 4, 2, std::nullopt, std::nullopt);
    // Button 5 is the wheel turning down, code 64 + 1, and the fifth argument is Control, which
    // adds 16: 81 in all.
    f.mouse.sendMouseEvent(5, false, false, false, true, 0, 0, std::nullopt, std::nullopt);
    // Neither this call nor the next gives a report: button 3 is refused, and so is a negative
    // column.
    f.mouse.sendMouseEvent(3, false, false, false, false, 0, 0, std::nullopt, std::nullopt);
    f.mouse.sendMouseEvent(0, false, false, false, false, -1, 0, std::nullopt, std::nullopt);
    EXPECT_EQ(f.host.delegateSends, (Reports{"\x1b[<2;5;3m", "\x1b[<81;1;1M"}));
}

TEST(MouseInput, HitOnRightToLeftRowGivesLogicalColumn) {
    PointerFixture f;
    // Explicit right-to-left presentation: the row is mirrored on screen.
    f.host.feed("\x1b[8l\x1b[2 k");
    f.host.feed("abc");
    // On a mirrored row of 80 columns the screen column s holds logical column 79 - s, so x = 5
    // hits column 79 and x = 795 hits column 0.
    const MouseHit leftmost = f.mouse.calculateMouseHit(5, 10);
    EXPECT_EQ(leftmost.grid.col, 79);
    const MouseHit rightmost = f.mouse.calculateMouseHit(795, 10);
    EXPECT_EQ(rightmost.grid.col, 0);

    // The host's policy outranks what the terminal asked for. It is consulted at the time of the
    // hit, so the row need not be written again.
    f.host.policy = BidiHostPolicy::legacyLeftToRight;
    EXPECT_EQ(f.mouse.calculateMouseHit(5, 10).grid.col, 0);
}

TEST(MouseInput, HitTestClampsAndCountsPixels) {
    PointerFixture f;
    // Grid cells are found in points and don't depend on the scale, while pixels are points times
    // the scale: 25 and 45 give cell 2,2 but pixel 50,90.
    f.host.metrics.scale = 2;
    const MouseHit hit = f.mouse.calculateMouseHit(25, 45);
    EXPECT_EQ(hit.grid, (Position{2, 2}));
    EXPECT_EQ(hit.pixels, (Position{50, 90}));
    EXPECT_EQ(f.mouse.calculateMouseHit(-9, -15).grid, (Position{0, 0}));
    EXPECT_EQ(f.mouse.calculateMouseHit(5000, 5000).grid, (Position{79, 23}));
}

TEST(MouseInput, SelectionGestures) {
    PointerFixture f;
    f.host.feed("hello world (inner part) end");
    // The click count picks the unit: two clicks take the word under the pointer, three take the
    // whole line.
    f.mouse.mouseDown(at(1, 0, 0, {}, 2));
    f.mouse.mouseUp(at(1, 0, 0, {}, 2));
    EXPECT_EQ(f.mouse.getSelection(), "hello");

    f.mouse.mouseDown(at(3, 0, 0, {}, 3));
    f.mouse.mouseUp(at(3, 0, 0, {}, 3));
    EXPECT_EQ(f.mouse.getSelection(), "hello world (inner part) end");

    // A single click clears it; with Shift it extends instead.
    f.mouse.mouseDown(at(0, 0));
    f.mouse.mouseUp(at(0, 0));
    EXPECT_FALSE(f.mouse.selectionActive());

    f.mouse.mouseDown(at(0, 0));
    f.mouse.mouseDragged(at(2, 0));
    f.mouse.mouseDragged(at(4, 0));
    f.mouse.mouseUp(at(4, 0));
    // The end column is exclusive: a drag from column 0 to column 4 takes columns 0 to 3.
    EXPECT_EQ(f.mouse.getSelection(), "hell");
    // The Shift click keeps the start at column 0 and moves the end to 7, so columns 0 to 6 are
    // selected.
    f.mouse.mouseDown(at(7, 0, 0, withShift()));
    f.mouse.mouseUp(at(7, 0, 0, withShift()));
    EXPECT_EQ(f.mouse.getSelection(), "hello w");

    // A release in another cell without drag events still selects.
    f.mouse.selectNone();
    f.mouse.mouseDown(at(6, 0));
    f.mouse.mouseUp(at(11, 0));
    EXPECT_EQ(f.mouse.getSelection(), "world");
}

TEST(MouseInput, DragBeyondTheEdgesScrollsAtRisingSpeed) {
    // The first argument is the distance past the edge in rows, the second the height of the view.
    // One line is the least, two to five rows give 3 and six give 10. At ten rows the speed is the
    // height of the view, but not below 20, so a view of 5 rows still gets 20.
    EXPECT_EQ(MouseInput::calcScrollingVelocity(0, 24), 1);
    EXPECT_EQ(MouseInput::calcScrollingVelocity(1, 24), 1);
    EXPECT_EQ(MouseInput::calcScrollingVelocity(2, 24), 3);
    EXPECT_EQ(MouseInput::calcScrollingVelocity(5, 24), 3);
    EXPECT_EQ(MouseInput::calcScrollingVelocity(6, 24), 10);
    EXPECT_EQ(MouseInput::calcScrollingVelocity(10, 24), 24);
    EXPECT_EQ(MouseInput::calcScrollingVelocity(10, 5), 20);

    PointerFixture f;
    for (int i = 0; i < 60; ++i)
        f.host.feed("line\r\n");
    f.mouse.mouseDown(at(1, 5));
    f.mouse.mouseDragged(at(1, 24 + 3));  // three rows below the view
    EXPECT_EQ(f.mouse.autoScrollDelta(), 0) << "at the bottom already";
    // Leaves ten lines below the view, so the same drag now has somewhere to scroll.
    f.scroller.scrollUp(10);
    f.mouse.mouseDragged(at(1, 24 + 3));
    // Positive means towards the newest line. The drag made at the bottom started no timer, so the
    // count below is 1, not 2.
    EXPECT_EQ(f.mouse.autoScrollDelta(), 3);
    EXPECT_EQ(f.actions.timerStarts, 1);
    f.mouse.mouseDragged(at(1, 10));
    EXPECT_EQ(f.mouse.autoScrollDelta(), 0);
    f.mouse.mouseUp(at(1, 10));
}

// The pointer sits in the first cell, so wheel reports end in 1;1. Positive distances go back into
// the scrollback.
WheelEvent precise(double points, KeyModifiers modifiers = {}) {
    WheelEvent e;
    e.x = 5;
    e.y = 10;
    e.scrollingDeltaY = points;
    e.precise = true;
    e.modifiers = modifiers;
    return e;
}

// The same field counts lines instead of points once precise is off.
WheelEvent notch(double lines) {
    WheelEvent e = precise(lines);
    e.precise = false;
    return e;
}

TEST(WheelInput, FractionalDistancesAccumulatePerRoute) {
    PointerFixture f;
    for (int i = 0; i < 100; ++i)
        f.host.feed("line\r\n");
    const int bottom = f.host.term->buffer().yDisp();
    f.wheel.scrollWheel(precise(8));  // 0.4 of a 20-point cell
    f.wheel.scrollWheel(precise(8));
    EXPECT_EQ(f.host.term->buffer().yDisp(), bottom);
    // Three events make 24 points: one line of 20 is scrolled and 4 are carried over.
    f.wheel.scrollWheel(precise(8));
    EXPECT_EQ(f.host.term->buffer().yDisp(), bottom - 1);
    EXPECT_NEAR(f.wheel.accumulator().remainder, 4, 1e-9);
    EXPECT_TRUE(f.scroller.userScrolling());

    // A change of route drops the carried distance.
    f.wheel.scrollWheel(precise(8));
    f.host.feed("\x1b[?1049h");
    // The scrollback route had 4 + 8 = 12 points left over. Had they been kept, 12 + 15 = 27 would
    // send a key here. Counting from zero, it takes 15 + 5 = 20 to send the first one.
    f.wheel.scrollWheel(precise(15));
    EXPECT_EQ(f.host.inputs.size(), 0u);
    f.wheel.scrollWheel(precise(5));
    EXPECT_EQ(f.host.inputs, std::vector<std::string>{"\x1b[A"});
}

TEST(WheelInput, ClassicNotchesRound) {
    PointerFixture f;
    for (int i = 0; i < 100; ++i)
        f.host.feed("line\r\n");
    const int bottom = f.host.term->buffer().yDisp();
    // A notch moves at least one line whichever way it turns, so 0.3 gives one up and -0.2 below
    // gives one down. In between, 2.5 rounds to 3, which makes 1 + 3 = 4.
    f.wheel.scrollWheel(notch(0.3));
    EXPECT_EQ(f.host.term->buffer().yDisp(), bottom - 1);
    f.wheel.scrollWheel(notch(2.5));
    EXPECT_EQ(f.host.term->buffer().yDisp(), bottom - 4);
    f.wheel.scrollWheel(notch(-0.2));
    EXPECT_EQ(f.host.term->buffer().yDisp(), bottom - 3);
    // Zero would stop the wheel altogether, so the setter raises it to the smallest value, 0.05.
    f.wheel.setScrollSensitivity(0);
    EXPECT_DOUBLE_EQ(f.wheel.scrollSensitivity(), 0.05);
}

TEST(WheelInput, FlickThenSlowScrollKeepToTheBudget) {
    PointerFixture f;
    f.host.feed("\x1b[?1000h\x1b[?1006h");
    f.wheel.scrollWheel(precise(40 * 20));  // a flick asking for 40 lines
    // All six come from a full budget. The clock hasn't moved since the fixture was built, so
    // nothing was refilled during the event.
    EXPECT_EQ(f.reports().size(), 6u);
    f.now += 10'000'000;  // 10 ms later: one report refilled
    f.wheel.scrollWheel(precise(40 * 20));
    EXPECT_EQ(f.reports().size(), 1u);
    f.now += 1'000'000'000;
    f.wheel.scrollWheel(notch(5));
    EXPECT_EQ(f.reports(), Reports{"\x1b[<64;1;1M"}) << "a classic notch sends one report";
}

TEST(WheelInput, ReportsAndKeysOnTheAlternateScreen) {
    PointerFixture f;
    f.host.feed("\x1b[?1049h\x1b[?1002h\x1b[?1006h");
    // A negative notch is the wheel turning down, 64 + 1, and Control adds 16, giving 81.
    WheelEvent down = notch(-1);
    down.modifiers.control = true;
    f.wheel.scrollWheel(down);
    EXPECT_EQ(f.reports(), Reports{"\x1b[<81;1;1M"});

    // Shift (not captured) and Alt route nowhere on the alternate screen.
    f.wheel.scrollWheel(precise(100, withShift()));
    EXPECT_TRUE(f.reports().empty());
    EXPECT_TRUE(f.host.inputs.empty());

    // Without mouse reporting: cursor keys, at most 6 per event.
    f.host.feed("\x1b[?1002l\x1b[?1h");
    f.now += 1'000'000'000;
    f.wheel.scrollWheel(precise(20 * 10));
    EXPECT_EQ(f.host.inputs, std::vector<std::string>(6, "\x1bOA"));
}

TEST(ScrollController, PositionThumbAndPages) {
    PointerFixture f;
    for (int i = 0; i < 600; ++i)
        f.host.feed("line\r\n");
    // 500 lines of scrollback plus 24 on screen. The oldest of the 600 lines are gone, and the
    // positions below count on this total, so a mismatch ends the test here.
    ASSERT_EQ(f.host.term->buffer().lines().count(), 524);
    EXPECT_DOUBLE_EQ(f.scroller.scrollPosition(), 1);
    EXPECT_NEAR(f.scroller.scrollThumbsize(), 24.0 / 524, 1e-12);
    f.scroller.scrollToPosition(0.5);
    EXPECT_EQ(f.host.term->buffer().yDisp(), 250);
    EXPECT_TRUE(f.host.term->userScrolling());
    f.scroller.scrollToPosition(2);
    EXPECT_EQ(f.host.term->buffer().yDisp(), 500);
    EXPECT_FALSE(f.host.term->userScrolling());

    const auto notifications = f.actions.positions.size();
    f.scroller.scrollDown(5);
    EXPECT_EQ(f.actions.positions.size(), notifications) << "no move, no notification";
    f.scroller.pageUp();
    // A page is the height of the view: 500 - 24 = 476.
    EXPECT_EQ(f.host.term->buffer().yDisp(), 476);

    f.host.feed("\x1b[?1049h");
    // The alternate screen has no scrollback to move through, so the page key goes to the program
    // instead.
    f.scroller.pageUp();
    EXPECT_EQ(f.host.inputs, std::vector<std::string>{"\x1b[5~"});
    EXPECT_DOUBLE_EQ(f.scroller.scrollThumbsize(), 0);
    EXPECT_FALSE(f.scroller.canScroll());
}

}  // namespace
}  // namespace tervix::view
