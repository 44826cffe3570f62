#include "app/core/workspace/notice_board.h"

#include <gtest/gtest.h>

namespace app {
namespace {

using namespace std::chrono_literals;

TEST(NoticeBoard, EachNoticeLivesFiveSecondsAndTheNewestWins) {
    NoticeBoard board;
    const auto t0 = NoticeBoard::Clock::time_point{} + 100s;
    board.show("first", t0);
    EXPECT_EQ(board.notice(), "first");
    EXPECT_EQ(board.nextDeadline(), t0 + 5s);
    EXPECT_FALSE(board.expire(t0 + 4999ms));
    EXPECT_EQ(board.notice(), "first");

    // A newer notice replaces it at once and lives its own five seconds.
    board.show("second", t0 + 2s);
    EXPECT_EQ(board.notice(), "second");
    EXPECT_FALSE(board.expire(t0 + 5s));
    EXPECT_EQ(board.notice(), "second");
    EXPECT_EQ(board.nextDeadline(), t0 + 7s);
    EXPECT_TRUE(board.expire(t0 + 7s));
    EXPECT_FALSE(board.notice());
    EXPECT_FALSE(board.nextDeadline());

    // The same text twice: cleared five seconds after the first showing.
    board.show("same", t0 + 10s);
    board.show("same", t0 + 12s);
    EXPECT_TRUE(board.expire(t0 + 15s));
    EXPECT_FALSE(board.notice());
    EXPECT_FALSE(board.expire(t0 + 17s));
    EXPECT_FALSE(board.nextDeadline());
}

}  // namespace
}  // namespace app
