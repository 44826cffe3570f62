// The view's immediate answers to its terminal: window pixel reports and
// the scroll position when synchronized output ends.
#include <gtest/gtest.h>

#include "tervix/view/input/delegate_responses.h"
#include "tervix/view/tests/input_test_host.h"

namespace tervix::view {
namespace {

using Kind = WindowManipulationCommand::Kind;

// Turns one window command into the text of its reply, or nullopt when the view has no answer, so
// that the tests can compare whole escape sequences for a fixed 80 by 24 view. The scroll test
// instead feeds a terminal and reads the position under its lock.
std::optional<std::string> reply(Kind kind, std::optional<CellPixelSize> cell, bool send8bit) {
    const auto bytes =
        windowCommandReply(WindowManipulationCommand::of(kind), cell, 80, 24, send8bit);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

TEST(DelegateResponses, WindowPixelReports) {
    const CellPixelSize cell{8, 17};
    // Height comes before width: 24 rows * 17 = 408, then 80 columns * 8 = 640.
    EXPECT_EQ(reply(Kind::reportTextAreaPixelDimension, cell, false), "\x1b[4;408;640t");
    EXPECT_EQ(reply(Kind::reportCellSizeInPixels, cell, false), "\x1b[6;17;8t");
    // The literal is split because a hex escape takes in each hex digit after it, and the 6 would
    // join \x9b.
    EXPECT_EQ(reply(Kind::reportCellSizeInPixels, cell, true), "\x9b" "6;17;8t");
    EXPECT_EQ(reply(Kind::reportCellSizeInPixels, std::nullopt, false), std::nullopt)
        << "before the cell size is known";
    for (const Kind action : {Kind::iconifyWindow, Kind::maximizeWindow, Kind::bringToFront,
                              Kind::reportTextAreaCharacters, Kind::toggleFullScreen})
        EXPECT_EQ(reply(action, cell, false), std::nullopt);
}

TEST(DelegateResponses, ScrollPositionOfTheActiveBuffer) {
    testing::TestInputHost host(80, 24);
    const auto position = [&] {
        return host.term->terminalLock().withLock([&] { return scrollPositionLocked(*host.term); });
    };
    EXPECT_EQ(position(), 0);
    for (int i = 0; i < 100; ++i)
        host.feed("line\r\n");
    EXPECT_EQ(position(), 1);
    host.term->scrollViewport(50, true);
    // The position is the top row over the rows that can scroll, which is the line count less the
    // 24 on screen.
    EXPECT_NEAR(position(), 50.0 / (host.term->buffer().lines().count() - 24), 1e-12);
    host.feed("\x1b[?1049h");
    EXPECT_EQ(position(), 0);
}

}  // namespace
}  // namespace tervix::view
