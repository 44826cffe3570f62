// Mouse reports in every encoding at the coordinate limits, and the host's
// filtered pointer entry.
#include <gtest/gtest.h>

#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

// The length comes from the iterators, so a zero byte would not cut the string short.
std::string bytesOf(const std::vector<std::uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// The DECSET that selects a report encoding; x10 is what resetting any of them leaves.
std::string protocolSwitch(MouseProtocolEncoding protocol) {
    switch (protocol) {
        case MouseProtocolEncoding::x10: return "\x1b[?1006l";
        case MouseProtocolEncoding::utf8: return "\x1b[?1005h";
        case MouseProtocolEncoding::sgr: return "\x1b[?1006h";
        case MouseProtocolEncoding::urxvt: return "\x1b[?1015h";
        case MouseProtocolEncoding::sgrPixel: return "\x1b[?1016h";
    }
    // Reached just for a value outside the enum. With no default in the switch, a compiler can
    // warn when a new encoding lacks a case.
    return {};
}

TEST(MouseReport, EncodingsAtTheCoordinateLimits) {
    using P = MouseProtocolEncoding;
    struct Case {
        const char* name;
        P protocol;
        int flags;
        bool release;
        int original;
        int x, y;
        std::string expected;
    };
    // In x10 and utf8 a coordinate is sent as itself + 1 + 32: column 4 gives 37 (0x25), and 222
    // gives 255, the last value one byte holds. utf8 goes on to 2014 + 33 = 2047, the last
    // two-byte character. An sgr release puts the original button in place of code 3 and keeps the
    // modifiers, so 3 | 16 with button 2 becomes 18; urxvt keeps the 3 and sends 32 + 3 = 35.
    const Case cases[] = {
        {"x10 worked", P::x10, 0, false, 0, 4, 2, "\x1b[M\x20\x25\x23"},
        {"x10 column 222", P::x10, 0, false, 0, 222, 0, "\x1b[M\x20\xff\x21"},
        {"x10 column 300 clamps", P::x10, 0, false, 0, 300, 0, "\x1b[M\x20\xff\x21"},
        {"x10 negative column", P::x10, 0, false, 0, -4, 0, "\x1b[M\x20\x21\x21"},
        {"x10 flags cap at 255", P::x10, 230, false, 0, 0, 0, "\x1b[M\xff\x21\x21"},
        {"utf8 worked", P::utf8, 0, false, 0, 4, 2, "\x1b[M\x20\x25\x23"},
        {"utf8 value 127", P::utf8, 0, false, 0, 94, 0, "\x1b[M\x20\x7f\x21"},
        {"utf8 value 128", P::utf8, 0, false, 0, 95, 0, "\x1b[M\x20\xc2\x80\x21"},
        {"utf8 value 2047 is two bytes", P::utf8, 0, false, 0, 2014, 0,
         "\x1b[M\x20\xdf\xbf\x21"},
        {"utf8 beyond 2047 clamps", P::utf8, 0, false, 0, 5000, 0, "\x1b[M\x20\xdf\xbf\x21"},
        {"sgr worked", P::sgr, 0, false, 0, 4, 2, "\x1b[<0;5;3M"},
        {"sgr release names the button", P::sgr, 3 | 16, true, 2, 4, 2, "\x1b[<18;5;3m"},
        {"sgr large coordinates", P::sgr, 0, false, 0, 9999, 9999, "\x1b[<0;10000;10000M"},
        {"urxvt worked", P::urxvt, 0, false, 0, 4, 2, "\x1b[32;5;3M"},
        {"urxvt release is code 3", P::urxvt, 3, true, 1, 4, 2, "\x1b[35;5;3M"},
        {"sgr pixels", P::sgrPixel, 0, false, 0, 4, 2, "\x1b[<0;101;201M"},
    };
    for (const auto& c : cases) {
        // A new terminal for each row keeps one row's encoding from leaking into the next.
        TerminalFixture f;
        f.feed(protocolSwitch(c.protocol));
        // The last two arguments are the pixel position. The sgrPixel row alone shows them,
        // counted from 1: 100 and 200 become 101 and 201.
        EXPECT_EQ(bytesOf(f.t().mousePacketBytes(c.flags, c.release, c.original, c.x, c.y, 100,
                                                 200)),
                  c.expected)
            << c.name;
    }
    TerminalFixture eight;
    eight.feed("\x1b G").feed(protocolSwitch(P::sgr));  // S8C1T
    EXPECT_EQ(bytesOf(eight.t().mousePacketBytes(0, false, 0, 0, 0, 0, 0)), "\x9b<0;1;1M");
}

TEST(MouseReport, ViewPathButtonsAndReleases) {
    TerminalFixture f;
    f.feed("\x1b[?1000h\x1b[?1006h");
    // A release has 3 in the low byte and the button above it, so button 1 gives 256 + 3.
    // sendEvent below takes this value apart again to name button 1 in the sgr release.
    EXPECT_EQ(f.t().encodeButton(1, true, false, false, false), 259);
    EXPECT_EQ(f.t().encodeButton(2, true, false, false, false), 515);
    EXPECT_EQ(f.t().encodeButton(0, true, false, false, false), 3);
    // Button 4 is a wheel step, which starts at 64; the three modifiers add 4, 8 and 16.
    EXPECT_EQ(f.t().encodeButton(4, false, true, true, true), 64 + 4 + 8 + 16);
    EXPECT_EQ(f.t().encodeButton(9, false, false, false, false), 0);
    f.t().sendEvent(259, 3, 4);
    EXPECT_EQ(f.host->replies.back(), "\x1b[<1;4;5m");
    // Motion adds 32 to the flags, so 0 is sent as 32.
    f.t().sendMotion(0, 1, 1, 1, 1);
    EXPECT_EQ(f.host->replies.back(), "\x1b[<32;2;2M");

    f.feed("\x1b[?1000l\x1b[?9h");  // x10 tracking drops modifiers
    EXPECT_EQ(f.t().encodeButton(0, false, true, true, true), 0);
}

TEST(MouseReport, HostPointerFiltering) {
    using A = TerminalMouseAction;
    using B = TerminalMouseButton;
    // With 10 columns and 5 rows, column 10 and row 5 are the first positions outside the grid.
    TerminalFixture f(sized(10, 5));
    auto& t = f.t();
    // Held to the end of the test because t is fed and called directly. The checks are EXPECTs,
    // which do not return early, so the unlock is reached.
    t.terminalLock().lock();
    EXPECT_FALSE(t.sendHostMouse(A::press, B::left, 0, 0, 0, 0, 0));  // mode off
    t.feed("\x1b[?9h");
    EXPECT_TRUE(t.sendHostMouse(A::press, B::left, 1, 4, 2, 0, 0));
    EXPECT_EQ(f.host->replies.back(), "\x1b[M\x20\x25\x23");  // no modifier in x10
    // Tracking mode 9 reports presses and wheel steps but no releases.
    EXPECT_FALSE(t.sendHostMouse(A::release, B::left, 0, 0, 0, 0, 0));
    EXPECT_TRUE(t.sendHostMouse(A::wheel, B::wheelDown, 0, 0, 0, 0, 0));
    EXPECT_FALSE(t.sendHostMouse(A::wheel, B::left, 0, 0, 0, 0, 0));
    t.feed("\x1b[?1002h");
    // Mode 1002 reports motion while a button is held; mode 1003 below also reports it without
    // one.
    EXPECT_FALSE(t.sendHostMouse(A::move, B::none, 0, 0, 0, 0, 0));
    EXPECT_TRUE(t.sendHostMouse(A::move, B::left, 0, 0, 0, 0, 0));
    t.feed("\x1b[?1003h");
    const auto sent = f.host->replies.size();
    EXPECT_TRUE(t.sendHostMouse(A::move, B::none, 0, 0, 0, 0, 0));
    // 0x43 is 67: the offset 32, plus 32 for motion, plus 3 for no button.
    EXPECT_EQ(f.host->replies.back(), "\x1b[M\x43\x21\x21");
    EXPECT_FALSE(t.sendHostMouse(A::press, B::left, 16, 0, 0, 0, 0));
    EXPECT_FALSE(t.sendHostMouse(A::press, B::left, 0, 10, 0, 0, 0));
    EXPECT_FALSE(t.sendHostMouse(A::press, B::left, 0, 0, 5, 0, 0));
    EXPECT_FALSE(t.sendHostMouse(A::press, B::left, 0, 0, 0, -1, 0));
    // One move was accepted since the count was taken, so the four refused presses sent nothing.
    EXPECT_EQ(f.host->replies.size(), sent + 1);
    t.feed("\x1b[?1006h");
    // Modifier 4 adds 16 to the right button's 2, hence 18.
    EXPECT_TRUE(t.sendHostMouse(A::release, B::right, 4, 0, 0, 0, 0));
    EXPECT_EQ(f.host->replies.back(), "\x1b[<18;1;1m");
    t.terminalLock().unlock();
}

TEST(MouseReport, HostPointerModes) {
    TerminalFixture f;
    // Alternate scroll is switched off first so that it adds nothing to the first sum.
    f.feed("\x1b[?1007l\x1b[?1003h\x1b[?1006h\x1b[?1049h");
    EXPECT_EQ(f.t().hostPointerModes(), 4u + 16u + 256u);
    f.feed("\x1b[>1s\x1b[?1007h");
    // The bits add up independently: 276 becomes 468 and the earlier modes stay set.
    EXPECT_EQ(f.t().hostPointerModes(), 4u + 16u + 256u + 64u + 128u);
}

}  // namespace
}  // namespace tervix
