/*
 * Checks what the terminal reports back: status and cursor replies, its conformance level, the
 * range of rows to redraw and the scroll notification. The reply table feeds a request to a new
 * terminal and reads what the fixture's host recorded. The last test feeds the terminal again from
 * inside a host callback.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

TEST(TerminalReplies, DeviceStatusTable) {
    struct Case {
        const char* name;
        std::string bytes;
        // Compared as a whole list, so an extra reply fails too; an empty list means that nothing
        // may be sent.
        std::vector<std::string> replies;
    };
    // In origin mode rows count from the region's top: with region 4;10, CSI 2;3 H stands on
    // screen row 5, yet 2;3 is reported. Once 8-bit controls are selected, the single byte 0x9b
    // replaces ESC [ in replies.
    const std::vector<Case> cases = {
        {"status", "\x1b[5n", {"\x1b[0n"}},
        {"cursor position is 1-based", "\x1b[3;7H\x1b[6n", {"\x1b[3;7R"}},
        {"cursor position in origin mode is region-relative",
         "\x1b[4;10r\x1b[?6h\x1b[2;3H\x1b[6n",
         {"\x1b[2;3R"}},
        {"DEC cursor position", "\x1b[3;7H\x1b[?6n", {"\x1b[?3;7;1R"}},
        {"printer status", "\x1b[?15n", {"\x1b[?10n"}},
        {"locator status", "\x1b[?55n", {"\x1b[?53n"}},
        {"keyboard status", "\x1b[?26n", {"\x1b[?27;1;0;0n"}},
        {"checksum of macros", "\x1b[?63;9n", {"\x1bP9!~0000\x1b\\"}},
        {"unknown requests get nothing", "\x1b[7n\x1b[?999n\x1b[>5n", {}},
        {"8-bit introducers after S8C1T",
         "\x1b G\x1b[6n",
         {"\x9b"
          "1;1R"}},
        {"S7C1T switches back", "\x1b G\x1b F\x1b[6n", {"\x1b[1;1R"}},
        {"DECSCL 62;0 selects 8-bit",
         "\x1b[62;0\"p\x1b[5n",
         {"\x9b"
          "0n"}},
        {"DECSCL 62 alone keeps the choice",
         "\x1b G\x1b[62\"p\x1b[5n",
         {"\x9b"
          "0n"}},
        {"DECSCL 61 returns to 7-bit", "\x1b G\x1b[61\"p\x1b[5n", {"\x1b[0n"}},
        {"DECSCL 61;0 stays 7-bit", "\x1b[61;0\"p\x1b[5n", {"\x1b[0n"}},
        {"DECSCL 62;1 selects 7-bit", "\x1b G\x1b[62;1\"p\x1b[5n", {"\x1b[0n"}},
    };
    for (const Case& c : cases) {
        TerminalFixture f(sized(20, 12));
        f.feed(c.bytes);
        EXPECT_EQ(f.host->replies, c.replies) << c.name;
    }
}

TEST(TerminalReplies, ConformanceLevels) {
    struct Case {
        const char* bytes;
        TerminalConformance level;
    };
    for (const Case& c : std::vector<Case>{{"\x1b[61\"p", TerminalConformance::vt100},
                                           {"\x1b[63\"p", TerminalConformance::vt300},
                                           {"\x1b[64;1\"p", TerminalConformance::vt400},
                                           {"\x1b[65\"p", TerminalConformance::vt500},
                                           {"\x1b[0\"p", TerminalConformance::vt500}}) {
        TerminalFixture f;
        // Starting from level 62 makes every level in the table a real change.
        f.feed("\x1b[62\"p").feed(c.bytes);
        EXPECT_EQ(f.t().conformance(), c.level) << c.bytes;
    }
}

TEST(TerminalReplies, DirtyRangesWidenAndFullScreenSetsOnePastTheLastRow) {
    TerminalFixture f(sized(10, 6));
    Terminal& t = f.t();
    f.feed("\x1b[3;1Hab\x1b[5;1Hcd");
    // The range is a single span, so writing to rows 2 and 4 must cover row 3 as well.
    EXPECT_LE(t.refreshStart(), 2);
    EXPECT_GE(t.refreshEnd(), 4);
    t.clearUpdateRange();
    t.updateRange(-1);
    EXPECT_EQ(t.refreshEnd(), -1);
    t.refresh(2, 3);
    EXPECT_EQ(t.refreshStart(), 2);
    EXPECT_EQ(t.refreshEnd(), 3);
    t.updateFullScreen();
    EXPECT_EQ(t.refreshStart(), 0);
    EXPECT_EQ(t.refreshEnd(), 6);
}

TEST(TerminalReplies, NestedFeedDefersTheScrollNotificationToTheOuterParse) {
    // A host that feeds the terminal again while it is parsing.
    struct Reentrant : testing_support::RecordingDelegate {
        // Runs in the middle of the outer parse. On two rows the second and third line feeds
        // scroll, yet no notification may have gone out when the inner feed returns.
        void bell(Terminal& t) override {
            const std::string more = "x\r\ny\r\nz\r\n";
            t.feed(more);
            notificationsInside =
                static_cast<testing_support::CountingTerminal&>(t).scrollNotifications;
        }
        // Stays at -1 if the bell never reaches the host, so the check for 0 cannot pass by
        // accident.
        int notificationsInside = -1;
    };
    auto host = std::make_shared<Reentrant>();
    testing_support::CountingTerminal t(host, sized(10, 2));
    const std::string bytes =
        "a\x07"
        "b";
    t.feedWithLock({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    EXPECT_EQ(host->notificationsInside, 0);
    // Two scrolls, but a single notification.
    EXPECT_EQ(t.scrollNotifications, 1);
}

}  // namespace
}  // namespace tervix
