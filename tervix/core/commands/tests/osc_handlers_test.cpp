// The OSC handlers seen from the program's side (reply bytes) and the host's
// (delegate calls), one table per handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tervix/core/commands/tests/osc_test_host.h"

namespace tervix {
namespace {

using testing_support::OscHost;
using testing_support::sized;
using Lines = std::vector<std::string>;

const std::string OSC = "\x1b]";
// Expected replies end in ST although the requests end in BEL (\x07): the answer does not copy the
// terminator of the request.
const std::string ST = "\x1b\\";

// One input with the delegate calls, written as text, and the reply bytes it must cause. A row
// without replies still asserts that none were sent.
struct Case {
    const char* name;
    std::string input;
    Lines calls;
    Lines replies = {};
};

// Runs each row on its own host, so rows cannot affect one another. The first takeCalls() throws
// away what setting up the terminal recorded. Both lists are compared whole and in order, so an
// extra call fails as surely as a missing one.
void expectCases(const std::vector<Case>& cases, const TerminalOptions& options = sized(80, 24)) {
    for (const Case& c : cases) {
        OscHost h(options);
        h.takeCalls();
        h.feed(c.input);
        EXPECT_EQ(h.takeCalls(), c.calls) << c.name;
        EXPECT_EQ(h.takeReplies(), c.replies) << c.name;
    }
}

// Takes the expected text from a new default terminal, so the tables need not repeat palette
// values. The index must name an existing entry because the result is dereferenced.
std::string paletteEntry(int index) {
    OscHost h;
    return h.t().paletteColor(index)->formatAsXcolor();
}

TEST(OscHandlersTest, PaletteEntries) {
    const std::string one = paletteEntry(1);
    const std::string two = paletteEntry(2);
    // The list is read as index and colour pairs. A bad index stops the reading, so 300 also costs
    // the valid pair for entry 2 that follows it, while a bad colour loses just its own pair.
    expectCases({
        {"query", OSC + "4;1;?\x07", {}, {OSC + "4;1;" + one + ST}},
        {"two queries",
         OSC + "4;1;?;2;?\x07",
         {},
         {OSC + "4;1;" + one + ST, OSC + "4;2;" + two + ST}},
        {"leading zeros read as the number", OSC + "4;001;?\x07", {}, {OSC + "4;1;" + one + ST}},
        {"set two entries",
         OSC + "4;1;#ffffff;2;rgb:00/00/00\x07",
         {"colorChanged 1", "colorChanged 2"}},
        {"index above 255", OSC + "4;300;#ffffff\x07", {}},
        {"index not a number", OSC + "4;x;#ffffff\x07", {}},
        {"a bad index ends the list",
         OSC + "4;1;#ffffff;300;#000000;2;#000000\x07",
         {"colorChanged 1"}},
        {"trailing index without a colour", OSC + "4;1;#ffffff;2\x07", {"colorChanged 1"}},
        {"colour that does not parse is skipped",
         OSC + "4;1;nonsense;2;#000\x07",
         {"colorChanged 2"}},
    });

    OscHost h;
    h.feed(OSC + "4;1;#123456\x07");
    EXPECT_EQ(h.t().paletteColor(1), Color::fromRgb8(0x12, 0x34, 0x56));
    // Unlike "nonsense" in the table, this text counts as a colour and overwrites the #123456 set
    // before, leaving black.
    h.feed(OSC + "4;1;#zzz\x07");
    EXPECT_EQ(h.t().paletteColor(1), Color(0, 0, 0)) << "lenient reader: stray digits are 0";
}

TEST(OscHandlersTest, PaletteResets) {
    OscHost h;
    const auto original1 = h.t().paletteColor(1);
    const auto original3 = h.t().paletteColor(3);
    // Entry 2 is changed along with 1 and 3 but not named in the first reset, to show that it
    // keeps its new colour.
    h.feed(OSC + "4;1;#ffffff;2;#ffffff;3;#ffffff\x07");
    h.takeCalls();

    // The empty piece between 1 and 3 is skipped; it is read neither as entry 0 nor as a request
    // to reset the whole palette.
    h.feed(OSC + "104;1;;3\x07");
    EXPECT_EQ(h.takeCalls(), (Lines{"colorChanged 1", "colorChanged 3"}));
    EXPECT_EQ(h.t().paletteColor(1), original1);
    EXPECT_EQ(h.t().paletteColor(3), original3);
    EXPECT_EQ(h.t().paletteColor(2), Color(0xFFFF, 0xFFFF, 0xFFFF));

    h.feed(OSC + "104;+2;-1;999;x\x07");
    EXPECT_EQ(h.takeCalls(), (Lines{"colorChanged 2"})) << "signs read, out of range skipped";

    // Without arguments 104 resets the whole palette and tells the host once, not once per entry.
    h.feed(OSC + "4;7;#ffffff\x07" + OSC + "104\x07");
    EXPECT_EQ(h.takeCalls(), (Lines{"colorChanged 7", "colorChanged all"}));
    EXPECT_NE(h.t().paletteColor(7), Color(0xFFFF, 0xFFFF, 0xFFFF));

    // An unreadable argument must not pass for a missing one, which would reset the whole palette.
    h.feed(OSC + "104;\xc3\xa9\x07");
    EXPECT_EQ(h.takeCalls(), Lines{}) << "non-ASCII argument";
}

TEST(OscHandlersTest, DefaultColourQueries) {
    OscHost h;
    h.host->colors = {{Color::fromRgb8(1, 2, 3), Color::fromRgb8(4, 5, 6)}};
    const std::string fg = Color::fromRgb8(1, 2, 3).formatAsXcolor();
    const std::string bg = Color::fromRgb8(4, 5, 6).formatAsXcolor();
    // Each further ? asks for the next slot, so 10;?;?;?;? covers 10, 11 and 12 and then runs past
    // the last one answered. An empty piece uses up no slot: 10;;? is answered as 10, not 11.
    h.feed(OSC + "10;?\x07" + OSC + "10;;?\x07" + OSC + "11;?\x07" + OSC + "12;?\x07" + OSC +
           "10;?;?;?;?\x07");
    EXPECT_EQ(h.takeReplies(),
              (Lines{OSC + "10;" + fg + ST, OSC + "10;" + fg + ST, OSC + "11;" + bg + ST,
                     OSC + "12;" + fg + ST, OSC + "10;" + fg + ST, OSC + "11;" + bg + ST,
                     OSC + "12;" + fg + ST}))
        << "the delegate's colours; no cursor colour answers the foreground; slot 3 ignored";

    // Once a cursor colour is stored, query 12 answers with it and no longer falls back to the
    // foreground.
    h.t().setCursorColor(Color::fromRgb8(9, 9, 9));
    h.feed(OSC + "12;?\x07");
    EXPECT_EQ(h.takeReplies(),
              (Lines{OSC + "12;" + Color::fromRgb8(9, 9, 9).formatAsXcolor() + ST}));
}

TEST(OscHandlersTest, SettingDefaultColoursTellsTheHostTwiceAndRebuildsLabPalettes) {
    OscHost lab;  // the default strategy derives colours 16-255 from fg and bg
    lab.takeCalls();
    const auto before = lab.t().paletteColor(100);
    lab.feed(OSC + "11;#000010\x07");
    const std::string blue = Color::fromRgb8(0, 0, 0x10).formatAsXcolor();
    // The order matters: the setter tells the host and rebuilds the palette, then the OSC handler
    // tells the host a second time.
    EXPECT_EQ(lab.takeCalls(),
              (Lines{"background " + blue, "colorChanged all", "background " + blue}));
    EXPECT_EQ(lab.t().backgroundColor(), Color::fromRgb8(0, 0, 0x10));
    EXPECT_NE(lab.t().paletteColor(100), before);

    TerminalOptions options = sized(80, 24);
    // With this strategy the palette does not depend on the default colours, so no "colorChanged
    // all" appears among the calls below.
    options.ansi256PaletteStrategy = Ansi256PaletteStrategy::xterm;
    OscHost xterm(options);
    xterm.takeCalls();
    // One sequence fills consecutive slots: foreground, background, then cursor, each announced
    // twice.
    xterm.feed(OSC + "10;#ffffff;#000000;#ff0000\x07");
    EXPECT_EQ(xterm.takeCalls(),
              (Lines{"foreground rgb:ffff/ffff/ffff", "foreground rgb:ffff/ffff/ffff",
                     "background rgb:0000/0000/0000", "background rgb:0000/0000/0000",
                     "cursor rgb:ffff/0000/0000", "cursor rgb:ffff/0000/0000"}));
    EXPECT_EQ(xterm.t().cursorColor(), Color(0xFFFF, 0, 0));

    xterm.feed(OSC + "112\x07");
    // Resetting the cursor colour is announced once, unlike setting it.
    EXPECT_EQ(xterm.takeCalls(), (Lines{"cursor none"})) << "straight to the host";
}

// A host that keeps the default colour operations, which store back into
// the terminal, and counts what it hears.
class EchoingHost : public testing_support::RecordingDelegate {
  public:
    int backgroundCalls = 0;
    int cursorCalls = 0;
    int paletteRebuilds = 0;
    void setBackgroundColor(Terminal& t, Color color) override {
        ++backgroundCalls;
        // The base version stores the colour through the terminal's own setter, so this call
        // re-enters the terminal while it may still be notifying the host.
        TerminalDelegate::setBackgroundColor(t, color);
    }
    void setCursorColor(Terminal& t, std::optional<Color> color) override {
        ++cursorCalls;
        TerminalDelegate::setCursorColor(t, color);
    }
    void colorChanged(Terminal&, std::optional<int> idx) override {
        // Counts changes without an index, which stand for the whole palette; single entries are
        // ignored.
        if (!idx) ++paletteRebuilds;
    }
};

TEST(OscHandlersTest, DelegateDefaultsStoreWithoutEchoingBack) {
    // The test keeps its own shared pointer so that it can read the counters while the terminal
    // uses the host.
    auto host = std::make_shared<EchoingHost>();
    Terminal t(host, sized(80, 24));
    t.terminalLock().withLock([&] {
        t.setBackgroundColor(Color::fromRgb8(1, 1, 1));
        t.setCursorColor(std::nullopt);
    });
    // The host's default calls the setter again from inside the notification. A guard keeps that
    // inner call from notifying, so the count stops at 1 and the two do not call each other
    // without end.
    EXPECT_EQ(host->backgroundCalls, 1);
    EXPECT_EQ(host->cursorCalls, 1) << "nil is told too";
    EXPECT_EQ(host->paletteRebuilds, 1);
    EXPECT_EQ(t.backgroundColor(), Color::fromRgb8(1, 1, 1));

    // The OSC's own second notification reaches a default that stores
    // through the setter, unguarded by then: once more from the setter.
    t.terminalLock().withLock([&] { t.feed(std::string_view("\x1b]11;#000000\x07")); });
    // One call came from the first part. The OSC adds three: the setter's notification, the
    // handler's own second one, and one more from the setter which that second one calls. The
    // setter thus does its full work twice, taking the rebuilds from 1 to 3.
    EXPECT_EQ(host->backgroundCalls, 4);
    EXPECT_EQ(host->paletteRebuilds, 3);
    EXPECT_EQ(t.backgroundColor(), Color(0, 0, 0));
}

TEST(OscHandlersTest, WorkingDirectoryAndDocument) {
    OscHost h;
    h.takeCalls();
    // The URLs are passed on as received, with %20 left undecoded.
    h.feed(OSC + "7;file://host/tmp/a%20b\x07" + OSC + "6;file:///tmp/x.txt\x07");
    EXPECT_EQ(h.takeCalls(),
              (Lines{"directory file://host/tmp/a%20b", "document file:///tmp/x.txt"}));

    // Text that is not valid UTF-8 is ignored; it does not clear the directory already stored.
    h.feed(OSC + "7;\xff\xfe\x07");
    EXPECT_EQ(h.takeCalls(), Lines{}) << "not UTF-8";
    EXPECT_EQ(h.t().hostCurrentDirectory(), "file://host/tmp/a%20b");

    // An untrusted source is stopped before either the stored value or the host sees the change.
    h.host->trusted = false;
    h.feed(OSC + "7;/elsewhere\x07" + OSC + "6;/other\x07");
    EXPECT_EQ(h.takeCalls(), Lines{});
    EXPECT_EQ(h.t().hostCurrentDirectory(), "file://host/tmp/a%20b");
    EXPECT_EQ(h.t().hostCurrentDocument(), "file:///tmp/x.txt");

    h.host->trusted = true;
    // The literal is split because c is a hex digit and would otherwise become part of the \x1b
    // escape.
    h.feed(
        "\x1b"
        "c");
    EXPECT_EQ(h.t().hostCurrentDirectory(), std::nullopt) << "a full reset forgets the directory";
    EXPECT_EQ(h.t().hostCurrentDocument(), "file:///tmp/x.txt") << "but keeps the document";
}

TEST(OscHandlersTest, Clipboard) {
    // An empty write still reaches the host, as a copy of zero bytes. A read first offers the
    // request to the host, with an empty selection given as c, and then asks for the contents;
    // when there are none, no reply goes out.
    expectCases({
        {"write", OSC + "52;c;aGVsbG8=\x07", {"clipboardCopy hello"}},
        {"write of nothing", OSC + "52;p;\x07", {"clipboardCopy "}},
        {"not Base64", OSC + "52;c;!!\x07", {}},
        {"unpadded Base64 is refused", OSC + "52;c;aGVsbG8\x07", {}},
        {"no separator", OSC + "52\x07", {}},
        {"read with nothing on the clipboard",
         OSC + "52;;?\x07",
         {"clipboardReadRequest c", "clipboardRead"}},
    });

    OscHost h;
    h.host->clipboard = std::vector<std::uint8_t>{'h', 'i', '!'};
    // The reply repeats the selection that was asked for, here p, in front of the Base64 of "hi!".
    h.feed(OSC + "52;p;?\x07");
    EXPECT_EQ(h.takeReplies(), (Lines{OSC + "52;p;aGkh" + ST}));

    // A host that takes the request over is not asked for the contents, and the terminal sends
    // nothing itself.
    h.host->takesClipboardReads = true;
    h.takeCalls();
    h.feed(OSC + "52;s;?\x07");
    EXPECT_EQ(h.takeCalls(), (Lines{"clipboardReadRequest s"})) << "the host answers itself";
    EXPECT_EQ(h.takeReplies(), Lines{});
}

TEST(OscHandlersTest, Notifications) {
    // The title ends at the first semicolon after it and the rest is the body. Both must be
    // present, though either may be empty.
    expectCases({
        {"title and body", OSC + "777;notify;Build;done\x07", {"notify Build | done"}},
        {"the body keeps its semicolons",
         OSC + "777;notify;Build;done;ok\x07",
         {"notify Build | done;ok"}},
        {"empty pieces count", OSC + "777;notify;;\x07", {"notify  | "}},
        {"no body", OSC + "777;notify;Build\x07", {}},
        {"other verb", OSC + "777;other;a;b\x07", {}},
        {"not UTF-8", OSC + "777;notify;\xff;b\x07", {}},
    });
}

TEST(OscHandlersTest, ITermContentAndInlineImages) {
    // Sizes outside the accepted range fall back to auto without rejecting the image: 199 cells
    // pass while 200, 0 and 4096px do not. The pair without = ends the key list, so the width=5
    // behind it is never read. The aspect ratio is kept unless the value is 0.
    expectCases({
        {"inline image with sizes",
         OSC + "1337;File=name=eA==;inline=1;width=50%;height=20px:aW1n\x07",
         {"image img percent(50) pixels(20) keep"}},
        {"cells and out-of-range sizes",
         OSC + "1337;File=inline=1;width=199;height=200;preserveAspectRatio=0:aW1n\x07",
         {"image img cells(199) auto stretch"}},
        {"zero and junk sizes",
         OSC + "1337;File=inline=1;width=0;height=4096px;preserveAspectRatio=1:aW1n\x07",
         {"image img auto auto keep"}},
        {"later keys win; reading stops at a pair without =",
         OSC + "1337;File=inline=0;inline=1;bogus;width=5:aW1n\x07",
         {"image img auto auto keep"}},
        {"bad Base64 shows nothing", OSC + "1337;File=inline=1:***\x07", {}},
        {"no colon", OSC + "1337;File=inline=1\x07", {}},
        {"not inline goes to the host",
         OSC + "1337;File=name=x:aW1n\x07",
         {"iTermContent File=name=x:aW1n"}},
        {"other keys go to the host", OSC + "1337;SetMark=1\x07", {"iTermContent SetMark=1"}},
        {"no key", OSC + "1337;SetMark\x07", {}},
    });

    TerminalOptions options = sized(80, 24);
    options.featureReport = "T3LrMSc7UUw9Ts3BFGsSyHNoSxF";
    expectCases({{"capabilities",
                  OSC + "1337;Capabilities\x07",
                  {},
                  {OSC + "1337;Capabilities=T3LrMSc7UUw9Ts3BFGsSyHNoSxF" + ST}}},
                options);
    // A report containing a space is withheld entirely: the request gets no reply, the same as
    // when no report is set.
    options.featureReport = "has space";
    expectCases({{"capabilities with a space", OSC + "1337;Capabilities\x07", {}}}, options);
    expectCases({{"no feature report", OSC + "1337;Capabilities\x07", {}}});
}

TEST(OscHandlersTest, EightBitRepliesUseC1Introducers) {
    OscHost h;
    h.t().setCursorColor(Color(0, 0, 0));
    h.host->clipboard = std::vector<std::uint8_t>{'x'};
    // ESC space G comes first because it affects the replies sent after it.
    h.feed("\x1b G" + OSC + "4;0;?\x07" + OSC + "10;?\x07" + OSC + "52;c;?\x07");
    h.t().terminalLock().withLock([&] { h.t().reportColorScheme(); });
    for (const std::string& reply : h.takeReplies()) {
        // Stops here on a short reply, since front() and back() need a character to read.
        ASSERT_GE(reply.size(), 2u);
        const auto first = static_cast<unsigned char>(reply.front());
        // 0x9D opens an OSC reply, which must then close with the one-byte ST 0x9C. 0x9B opens a
        // CSI reply such as the colour scheme report, which has no such terminator.
        EXPECT_TRUE(first == 0x9D || first == 0x9B) << reply;
        if (first == 0x9D) {
            EXPECT_EQ(static_cast<unsigned char>(reply.back()), 0x9C) << reply;
        }
    }
}

TEST(OscHandlersTest, ColourSchemeReports) {
    OscHost h;
    Terminal& t = h.t();
    t.terminalLock().withLock([&] {
        t.reportColorScheme();
        t.updateColorScheme(TerminalColorScheme::light, true);  // updates are off
        t.feed("\x1b[?2031h");
        t.updateColorScheme(TerminalColorScheme::light, false);
        t.notifyColorScheme();
        t.updateColorScheme(TerminalColorScheme::dark, true);
    });
    // Dark is reported as 1 and light as 2. Neither update to light sends anything, the first
    // because ?2031h has not been fed yet; the 2 comes from notifyColorScheme().
    EXPECT_EQ(h.takeReplies(), (Lines{"\x1b[?997;1n", "\x1b[?997;2n", "\x1b[?997;1n"}));
}

}  // namespace
}  // namespace tervix
