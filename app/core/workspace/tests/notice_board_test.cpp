#include "app/core/workspace/notice_board.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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
}

// A text shown again while it is up (a second refusal of the same kind)
// stays five seconds from its last showing, not from its first.
TEST(NoticeBoard, EachShowingOfTheSameTextLivesItsOwnFiveSeconds) {
    const auto t0 = NoticeBoard::Clock::time_point{} + 100s;
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::chrono::milliseconds>> shown;  // text, when
        std::chrono::milliseconds clearedAt;
    } cases[] = {
        {"the same text 4.5 s later", {{"same", 0ms}, {"same", 4500ms}}, 9500ms},
        {"the same text 2 s later", {{"same", 0ms}, {"same", 2000ms}}, 7000ms},
        {"the same text three times", {{"same", 0ms}, {"same", 1000ms}, {"same", 3000ms}}, 8000ms},
        {"back to a text shown before",
         {{"same", 0ms}, {"other", 1000ms}, {"same", 2000ms}},
         7000ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NoticeBoard board;
        for (const auto& [text, at] : c.shown) {
            board.expire(t0 + at);
            board.show(text, t0 + at);
        }
        const std::string last = c.shown.back().first;
        // Every deadline before the last showing's leaves the notice up.
        while (board.nextDeadline() && *board.nextDeadline() < t0 + c.clearedAt) {
            EXPECT_FALSE(board.expire(*board.nextDeadline()));
            EXPECT_EQ(board.notice(), last);
        }
        EXPECT_EQ(board.nextDeadline(), t0 + c.clearedAt);
        EXPECT_TRUE(board.expire(t0 + c.clearedAt));
        EXPECT_FALSE(board.notice());
        EXPECT_FALSE(board.nextDeadline());
    }
}

// A notice kept until dismissed outlives every deadline; passing notices
// show over it while they last, and it is back once they are gone.
TEST(NoticeBoard, AKeptNoticeStaysUntilDismissedUnderPassingOnes) {
    NoticeBoard board;
    const auto t0 = NoticeBoard::Clock::time_point{} + 100s;
    EXPECT_FALSE(board.dismiss());
    board.keepUntilDismissed("The daemon restarted");
    EXPECT_EQ(board.notice(), "The daemon restarted");
    EXPECT_TRUE(board.dismissable());
    EXPECT_FALSE(board.nextDeadline());
    EXPECT_FALSE(board.expire(t0 + 3600s));

    board.show("Theme not found: X", t0);
    EXPECT_EQ(board.notice(), "Theme not found: X");
    EXPECT_FALSE(board.dismissable());
    EXPECT_TRUE(board.expire(t0 + 5s));
    EXPECT_EQ(board.notice(), "The daemon restarted");

    board.setLasting("Setting up direct connection to box\u2026");
    EXPECT_FALSE(board.dismissable());
    board.setLasting(std::nullopt);
    EXPECT_EQ(board.notice(), "The daemon restarted");

    EXPECT_TRUE(board.dismiss());
    EXPECT_FALSE(board.notice());
    EXPECT_FALSE(board.dismissable());
}

}  // namespace
}  // namespace app
