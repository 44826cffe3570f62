// Every DEC private mode through its row of the table: DECSET, DECRST,
// XTSAVE / XTRESTORE and DECRQM must agree, and printing must follow the
// modes it depends on however they were changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

// Old replies are cleared first, so the result belongs to this query. No reply comes back as an
// empty string, which then fails the caller's comparison instead of reading past the end of the
// list.
std::string decrqm(TerminalFixture& f, int mode) {
    f.host->replies.clear();
    f.feed("\x1b[?" + std::to_string(mode) + "$p");
    return f.host->replies.empty() ? std::string() : f.host->replies.back();
}

// The state follows DECRPM: 0 for not recognised, 1 for set, 2 for reset. For example, reply(7, 2)
// is the answer for autowrap switched off.
std::string reply(int mode, int state) {
    return "\x1b[?" + std::to_string(mode) + ";" + std::to_string(state) + "$y";
}

TEST(DecPrivateModes, SetResetSaveRestoreAndReportAgree) {
    int checked = 0;
    // Walking the terminal's own table means a new row is tested without a change here. Each row
    // starts from a fresh terminal, so no mode leaks into the next.
    for (const DecPrivateMode& row : Terminal::decPrivateModeTable()) {
        const int n = row.number;
        const std::string number = std::to_string(n);
        SCOPED_TRACE("mode " + number);
        TerminalFixture f(sized(20, 6));
        // DECCOLM is honoured only with mode 40.
        f.feed("\x1b[?40h");
        if (row.report) {
            // A fixed answer, whatever was set.
            const int state = static_cast<int>(*row.report);
            f.feed("\x1b[?" + number + "h");
            EXPECT_EQ(decrqm(f, n), reply(n, state));
            f.feed("\x1b[?" + number + "l");
            EXPECT_EQ(decrqm(f, n), reply(n, state));
            continue;
        }
        // DECCOLM reports the width of the screen, which its own tests
        // follow through a resize.
        if (n == 3) continue;
        // A row with neither a getter nor a fixed report has no state to tell, and must answer 0
        // like an unknown mode.
        if (row.get == nullptr) {
            EXPECT_EQ(decrqm(f, n), reply(n, 0));
            continue;
        }
        // A mode that can be read must also be settable, or the DECSET and DECRST steps below
        // could not work.
        ASSERT_NE(row.set, nullptr);
        ++checked;
        f.feed("\x1b[?" + number + "h");
        // The getter and the DECRQM reply are checked separately, so a report that drifts from the
        // real state is caught.
        EXPECT_TRUE(row.get(f.t()));
        EXPECT_EQ(decrqm(f, n), reply(n, 1));
        f.feed("\x1b[?" + number + "l");
        EXPECT_FALSE(row.get(f.t()));
        EXPECT_EQ(decrqm(f, n), reply(n, 2));
        if (!row.savable) continue;
        // Both values are saved, and the mode is flipped before the restore, so a restore that
        // does nothing fails. With saved true the order is set, save, reset, restore, and the mode
        // must read as set again.
        for (const bool saved : {true, false}) {
            f.feed("\x1b[?" + number + (saved ? "h" : "l") + "\x1b[?" + number + "s");
            f.feed("\x1b[?" + number + (saved ? "l" : "h") + "\x1b[?" + number + "r");
            EXPECT_EQ(row.get(f.t()), saved);
            EXPECT_EQ(decrqm(f, n), reply(n, saved ? 1 : 2));
        }
    }
    // Without a lower bound the loop would also pass if rows lost their getters and were skipped.
    EXPECT_GT(checked, 20) << "the table lost its switchable modes";
    TerminalFixture f;
    EXPECT_EQ(decrqm(f, 12345), reply(12345, 0));
}

TEST(DecPrivateModes, ModesNotSavedByXtsaveAreLeftByXtrestore) {
    TerminalFixture f(sized(20, 6));
    // Autowrap starts on, so the save sees it on. It must stay off after the restore; a mode
    // covered by XTSAVE would come back on.
    f.feed("\x1b[?7s\x1b[?7l\x1b[?7r");
    EXPECT_FALSE(f.t().modes().wraparound());
    EXPECT_EQ(decrqm(f, 7), reply(7, 2));
}

TEST(DecPrivateModes, PrintingFollowsTheModes) {
    // The screen text joins rows with a vertical bar, and the cursor is row then column, counted
    // from 0. Printing 0123456789AB on ten columns gives 0123456789|AB and leaves the cursor at
    // {1, 2}.
    struct Case {
        const char* name;
        std::string bytes;
        std::string screen;
        std::pair<int, int> cursor;  // column -1: not checked
    };
    // In the margin cases columns 3 to 6 hold four characters, so abcdefgh becomes abcd and, one
    // row down from column 3 again, efgh. The saved-cursor cases change the mode between save and
    // restore, so the printing proves that the restored mode is the one in use.
    const std::vector<Case> cases = {
        {"autowrap off keeps the last column", "\x1b[?7l0123456789AB", "012345678B", {0, -1}},
        {"autowrap back on wraps", "\x1b[?7l\x1b[?7h0123456789AB", "0123456789|AB", {1, 2}},
        {"insert mode shifts the row", "abc\r\x1b[4hXY", "XYabc", {0, 2}},
        {"insert mode off overwrites", "abc\r\x1b[4h\x1b[4lXY", "XYc", {0, 2}},
        {"left and right margins wrap inside",
         "\x1b[?69h\x1b[3;6s\x1b[1;3Habcdefgh",
         "  abcd|  efgh",
         {1, 6}},
        {"margins off again print across the row",
         "\x1b[?69h\x1b[3;6s\x1b[?69l\x1b[1;3Habcdefgh",
         "  abcdefgh",
         {0, 10}},
        {"origin mode places the cursor in the region",
         "\x1b[2;4r\x1b[?6h\x1b[1;1Hx",
         "|x",
         {1, 1}},
        {"saved cursor brings margin mode back for printing",
         "\x1b[?69h\x1b[3;6s\x1b"
         "7\x1b[?69l\x1b"
         "8\x1b[1;3Habcdefgh",
         "  abcd|  efgh",
         {1, 6}},
        {"saved cursor brings autowrap off back for printing",
         "\x1b[?7l\x1b"
         "7\x1b[?7h\x1b"
         "8\x1b[1;1H0123456789AB",
         "012345678B",
         {0, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalFixture f(sized(10, 4));
        f.feed(c.bytes);
        EXPECT_EQ(f.screen(), c.screen);
        if (c.cursor.second >= 0) {
            EXPECT_EQ(f.cursor(), c.cursor);
        }
        // The row is checked even where the column is not, which shows that printing with autowrap
        // off stayed on its line.
        EXPECT_EQ(f.cursor().first, c.cursor.first);
        // The buffers' copies never disagree with the terminal's modes.
        for (Buffer* b : {&f.t().normalBuffer(), &f.t().altBuffer()}) {
            // Both buffers are compared, although these cases print only on the normal one. A mode
            // change that updated just the active buffer would leave the other printing with old
            // settings after a screen switch.
            EXPECT_EQ(b->insertMode, f.t().modes().insertMode());
            EXPECT_EQ(b->marginMode, f.t().modes().marginMode());
            EXPECT_EQ(b->wraparound, f.t().modes().wraparound());
        }
    }
}

}  // namespace
}  // namespace tervix
