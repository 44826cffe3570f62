/*
 * Checks what the terminal answers when a program asks about it: device attributes, cursor
 * position and other status reports, the version string and rectangle checksums. Most tests are
 * tables whose rows build a terminal, feed it setup and request, and compare the replies recorded
 * by a test host. Cursor movement around the margins is tested through position reports, since
 * those show exactly where the cursor stands. Cursor style changes send no reply, so they are
 * followed through host notifications and the terminal's options.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::RecordingDelegate;
using testing_support::sized;
using testing_support::TerminalFixture;

// The terminal name and the sixel flag are the two options the DA1 answer depends on here; the
// small screen only has to be big enough for the setups.
TerminalOptions named(const char* termName, bool sixel = false) {
    TerminalOptions options = sized(20, 6);
    options.termName = termName;
    options.enableSixelReported = sixel;
    return options;
}

struct ReplyCase {
    const char* name;
    TerminalOptions options;
    std::string bytes;
    std::vector<std::string> replies;
};

// Setup and request share one byte string and nothing is cleared in between, so the list must hold
// every reply of the whole string in order. An empty list means the sequence must go unanswered.
void expectReplies(const std::vector<ReplyCase>& cases) {
    for (const ReplyCase& c : cases) {
        TerminalFixture f(c.options);
        f.feed(c.bytes);
        EXPECT_EQ(f.host->replies, c.replies) << c.name;
    }
}

// This is the text xtVersionIdentity builds from tag and version v1.99.0 with no branch; the tag
// loses its v and the version keeps it. The 8-bit form changes only the introducer and terminator.
const std::string kIdentityReply7 = "\x1bP>|Tervix 1.99.0+v1.99.0:\x1b\\";
const std::string kIdentityReply8 = "\x90>|Tervix 1.99.0+v1.99.0:\x9c";

TEST(DeviceReports, DeviceAttributes) {
    const TerminalOptions xterm = named("xterm-256color");
    // Sixel support shows up as the extra 4 after 65. DA1 follows the terminal name and stays
    // silent for an unknown one, while DA2 is the same for vt100 as for xterm. A parameter other
    // than 0 gets no answer.
    expectReplies({
        {"DA1 with sixel",
         named("xterm-256color", true),
         "\x1b[c",
         {"\x1b[?65;4;1;2;6;21;22;17;28c"}},
        {"DA1 without sixel", xterm, "\x1b[0c", {"\x1b[?65;1;2;6;21;22;17;28c"}},
        {"DA1 8-bit", xterm, "\x1b G\x1b[c", {"\x9b?65;1;2;6;21;22;17;28c"}},
        {"DA1 with a parameter", xterm, "\x1b[1c", {}},
        {"DA2", xterm, "\x1b[>c\x1b[>0c", {"\x1b[>65;20;1c", "\x1b[>65;20;1c"}},
        {"DA2 8-bit", xterm, "\x1b G\x1b[>c", {"\x9b>65;20;1c"}},
        {"DA2 whatever the name", named("vt100"), "\x1b[>c", {"\x1b[>65;20;1c"}},
        {"DA2 with a parameter", xterm, "\x1b[>1c", {}},
        {"DA3 is not answered", xterm, "\x1b[=c\x1b[=0c", {}},
        {"screen", named("screen-256color"), "\x1b[c", {"\x1b[?1;2c"}},
        {"rxvt-unicode", named("rxvt-unicode-256color"), "\x1b[c", {"\x1b[?1;2c"}},
        {"linux", named("linux"), "\x1b[c", {"\x1b[?6c"}},
        {"unknown name", named("vt100"), "\x1b[c", {}},
    });
}

// IND, LF, VT, FF and RI one column right of the right margin move the cursor
// and never scroll: the region's rows keep their text and the reports name
// the column the cursor was placed in.
TEST(DeviceReports, MotionRightOfTheRightMarginMovesWithoutScrolling) {
    // The region is rows 2 to 5 and columns 2 to 5, with an x at row 3, column 5. Any scroll of
    // the region would move that x, so it serves as the marker.
    const std::string setup = "\x1b[2;5r\x1b[?69h\x1b[2;5s\x1b[3;5Hx";
    const struct Command {
        const char* name;
        const char* bytes;
    } downward[] = {{"IND", "\x1b" "D"}, {"LF", "\n"}, {"VT", "\v"}, {"FF", "\f"}};
    const std::string dsr = "\x1b[6n";
    for (const Command& c : downward) {
        TerminalFixture f(sized(20, 6));
        f.feed(setup);
        const std::string op = c.bytes;
        // The region's bottom, the screen's bottom, then from inside the region.
        f.feed("\x1b[5;6H" + op + dsr + "\x1b[6;6H" + op + dsr + "\x1b[4;6H" + op + dsr + op + dsr);
        // In column 6, row 5 stays 5 at the region's bottom and row 6 stays 6 at the screen's
        // bottom. From row 4 the first command moves to 5 and the second stays there.
        EXPECT_EQ(f.host->replies, (std::vector<std::string>{"\x1b[5;6R", "\x1b[6;6R",
                                                             "\x1b[5;6R", "\x1b[5;6R"}))
            << c.name;
        // The arguments are column then row, counted from 0, so (4, 2) is the x written at row 3,
        // column 5.
        EXPECT_EQ(f.t().getCharData(4, 2)->code, U'x') << c.name;
    }
    TerminalFixture f(sized(20, 6));
    f.feed(setup);
    // The same check upwards: row 2 stays at the region's top, row 1 at the screen's top, and from
    // row 3 the first RI reaches 2 and the second stays.
    f.feed("\x1b[2;6H\x1bM" + dsr + "\x1b[1;6H\x1bM" + dsr + "\x1b[3;6H\x1bM" + dsr + "\x1bM" + dsr);
    EXPECT_EQ(f.host->replies,
              (std::vector<std::string>{"\x1b[2;6R", "\x1b[1;6R", "\x1b[2;6R", "\x1b[2;6R"}))
        << "RI";
    EXPECT_EQ(f.t().getCharData(4, 2)->code, U'x') << "RI";
}

TEST(DeviceReports, StatusReportsIn8BitAndWithMargins) {
    const TerminalOptions o = sized(20, 12);
    // Columns 5 to 15 hold eleven characters, so eleven x's leave a wrap pending at column 15,
    // reported as 11 in origin mode, where counting starts at the left margin. With margins 2 to
    // 5, fifteen x's from column 6 fill up to column 20; the y then wraps to row 6 at the left
    // margin, column 2, and the report says column 3.
    expectReplies({
        {"DSR 5 8-bit",
         o,
         "\x1b G\x1b[5n",
         {"\x9b"
          "0n"}},
        {"DSR ?6 8-bit", o, "\x1b G\x1b[3;7H\x1b[?6n", {"\x9b?3;7;1R"}},
        {"DSR ?6 in origin mode with left and right margins",
         o,
         "\x1b[?69h\x1b[5;15s\x1b[4;10r\x1b[?6h\x1b[2;3H\x1b[?6n",
         {"\x1b[?2;3;1R"}},
        {"DSR 6 in origin mode counts from the left margin",
         o,
         "\x1b[?69h\x1b[5;15s\x1b[?6h\x1b[1;3H\x1b[6n",
         {"\x1b[1;3R"}},
        // A pending wrap leaves the cursor past the last column it prints in;
        // the report names the column it stands on.
        {"DSR 6 with a wrap pending names the last column",
         o,
         "\x1b[3;1H" + std::string(20, 'x') + "\x1b[6n",
         {"\x1b[3;20R"}},
        {"DSR ?6 with a wrap pending names the last column",
         o,
         "\x1b[3;1H" + std::string(20, 'x') + "\x1b[?6n",
         {"\x1b[?3;20;1R"}},
        {"DSR 6 at the end of a line without autowrap",
         o,
         "\x1b[?7l\x1b[3;1H" + std::string(25, 'x') + "\x1b[6n",
         {"\x1b[3;20R"}},
        {"DSR 6 with a wrap pending at the right margin",
         o,
         "\x1b[?69h\x1b[5;15s\x1b[3;5H" + std::string(11, 'x') + "\x1b[6n",
         {"\x1b[3;15R"}},
        {"DSR 6 with a wrap pending at the right margin in origin mode",
         o,
         "\x1b[?69h\x1b[5;15s\x1b[?6h\x1b[1;1H" + std::string(11, 'x') + "\x1b[6n",
         {"\x1b[1;11R"}},
        {"DSR 6 right of the right margin names the cursor's column",
         o,
         "\x1b[?69h\x1b[5;15s\x1b[3;18H\x1b[6n",
         {"\x1b[3;18R"}},
        // One column right of the right margin is a real position, not a
        // pending wrap: it is reported, and printed into, where it is.
        {"DSR 6 one column right of the right margin",
         o,
         "\x1b[?69h\x1b[2;5s\x1b[5;6H\x1b[6n",
         {"\x1b[5;6R"}},
        {"a character printed one column right of the right margin stays on its row",
         o,
         "\x1b[?69h\x1b[2;5s\x1b[5;6Hx\x1b[6n",
         {"\x1b[5;7R"}},
        {"printing right of the right margin reaches the screen's edge before wrapping",
         o,
         "\x1b[?69h\x1b[2;5s\x1b[5;6H" + std::string(15, 'x') + "\x1b[6n" + "y\x1b[6n",
         {"\x1b[5;20R", "\x1b[6;3R"}},
        {"a wrap pending at the right margin ends when the cursor is placed in its column",
         o,
         "\x1b[?69h\x1b[2;5s\x1b[5;2Hxxxx\x1b[6n\x1b[5;6H\x1b[6ny\x1b[6n",
         {"\x1b[5;5R", "\x1b[5;6R", "\x1b[5;7R"}},
        {"other DEC status reports",
         o,
         "\x1b[?25n\x1b[?56n\x1b[?62n\x1b[?75n\x1b[?85n",
         {"\x1b[?21n", "\x1b[?57;1n", "\x1b[0*{", "\x1b[?70n", "\x1b[?83n"}},
        {"macro checksum without id", o, "\x1b[?63n", {"\x1bP0!~0000\x1b\\"}},
        {"macro checksum 8-bit",
         o,
         "\x1b G\x1b[?63;7n",
         {"\x90"
          "7!~0000\x9c"}},
        {"visibility report", o, "\x1b[?998n", {"\x1b[?999;1n"}},
        {"colour-scheme report", o, "\x1b[?996n", {"\x1b[?997;1n"}},
    });
}

TEST(DeviceReports, XtVersion) {
    const TerminalOptions o = sized(20, 6);
    // Only a missing parameter or a single 0 counts as the query. Even a second 0 makes it a
    // different sequence that gets no reply.
    expectReplies({
        {"no parameter", o, "\x1b[>q", {kIdentityReply7}},
        {"parameter 0", o, "\x1b[>0q", {kIdentityReply7}},
        {"8-bit", o, "\x1b G\x1b[>q", {kIdentityReply8}},
        {"parameter 1", o, "\x1b[>1q", {}},
        {"two parameters", o, "\x1b[>0;0q", {}},
        {"without >", o, "\x1b[q\x1b[0q", {}},
    });
}

TEST(DeviceReports, XtVersionIdentityText) {
    struct Case {
        std::optional<std::string_view> tag, branch, version;
        std::string expected;
    };
    const std::string longTag(300, 'x');
    // Characters outside printable ASCII are removed before one leading v is taken off the tag, so
    // \xc3\xa9v1 gives 1 and vv3 gives v3. A branch is joined with a hyphen and a version with a
    // plus. The version unknown is left out only in lower case, and empty parts count as missing.
    const std::vector<Case> cases = {
        {"v1.99.0", std::nullopt, "v1.99.0", "Tervix 1.99.0+v1.99.0:"},
        {"v", std::nullopt, "unknown", "Tervix:"},
        {"2.0", "main", "abc", "Tervix 2.0-main+abc:"},
        {std::nullopt, std::nullopt, std::nullopt, "Tervix:"},
        {"", "", "", "Tervix:"},
        {"v2", "", "Unknown", "Tervix 2+Unknown:"},
        {"vv3", std::nullopt, std::nullopt, "Tervix v3:"},
        {"1.\xc3\xa9"
         "0",
         "ma\x1b"
         "in\n",
         "\x7f"
         "x",
         "Tervix 1.0-main+x:"},
        {"\xc3\xa9v1", std::nullopt, std::nullopt, "Tervix 1:"},
        {longTag, std::nullopt, std::nullopt, "Tervix " + std::string(248, 'x') + ":"},
    };
    for (const Case& c : cases) {
        const std::string identity = Terminal::xtVersionIdentity(c.tag, c.branch, c.version);
        EXPECT_EQ(identity, c.expected) << c.expected;
        // The cap covers the complete text: seven bytes of "Tervix ", 248 x's and the colon make
        // exactly 256, so the tag is cut and the colon kept.
        EXPECT_LE(identity.size(), 256u);
    }
}

// Keeps every style notification in order, so a test can tell a repeated or missing one from the
// right final state.
class StyleHost : public RecordingDelegate {
  public:
    std::vector<CursorStyle> styles;
    void cursorStyleChanged(Terminal&, CursorStyle style) override { styles.push_back(style); }
};

TEST(DeviceReports, CursorStyle) {
    TerminalOptions options = sized(20, 6);
    // The configured style differs from the one that parameter 1 selects, so returning to the
    // configured style can be told apart from falling back to style 1.
    options.cursorStyle = CursorStyle::steadyBar;
    auto host = std::make_shared<StyleHost>();
    Terminal t(host, options);
    const auto feed = [&](std::string_view bytes) {
        t.feedWithLock(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    };

    // Parameters 1 to 6 must notify in the order of allCursorStyles. The last one selects
    // steadyBar, which leaves the style where it started for the checks below.
    feed("\x1b[1 q\x1b[2 q\x1b[3 q\x1b[4 q\x1b[5 q\x1b[6 q");
    EXPECT_EQ(host->styles,
              std::vector<CursorStyle>(allCursorStyles.begin(), allCursorStyles.end()));
    EXPECT_EQ(t.options().cursorStyle, CursorStyle::steadyBar);

    host->styles.clear();
    feed("\x1b[6 q");   // already current: no notification
    feed("\x1b[7 q");   // out of range
    feed("\x1b[2q");    // no intermediate
    feed("\x1b[2\"q");  // another intermediate
    EXPECT_TRUE(host->styles.empty());
    EXPECT_EQ(t.options().cursorStyle, CursorStyle::steadyBar);

    // Parameter 0 brings back the style from the options, not the blinking block that 1 selects.
    // Going to 1 first makes it a real change that has to be notified.
    feed("\x1b[1 q\x1b[0 q");
    EXPECT_EQ(host->styles,
              (std::vector<CursorStyle>{CursorStyle::blinkBlock, CursorStyle::steadyBar}));
    // A missing parameter acts like 0.
    feed("\x1b[1 q\x1b[ q");
    EXPECT_EQ(t.options().cursorStyle, CursorStyle::steadyBar);
    // The configured default is kept apart from options().cursorStyle, which each style request
    // overwrites; otherwise 0 would have nothing to return to.
    EXPECT_EQ(t.defaultCursorStyle(), CursorStyle::steadyBar);
}

// Lets a test change the host's answer between two requests on the same terminal.
class TrustHost : public RecordingDelegate {
  public:
    bool trusted = true;
    bool isProcessTrusted(Terminal&) override { return trusted; }
};

// The host is declared before the terminal because members are initialised in declaration order
// and the terminal is built from it.
struct ChecksumFixture {
    std::shared_ptr<TrustHost> host = std::make_shared<TrustHost>();
    Terminal t;

    explicit ChecksumFixture(int cols = 10, int rows = 5) : t(host, sized(cols, rows)) {}

    std::string reply(std::string_view bytes) {
        host->replies.clear();
        t.feedWithLock(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        // Any count other than one becomes a readable marker, so a missing or doubled reply fails
        // the comparison with its number shown. Setup calls get "<0 replies>" back and ignore it.
        return host->replies.size() == 1 ? host->replies[0]
                                         : "<" + std::to_string(host->replies.size()) + " replies>";
    }
};

TEST(RectangleChecksum, Sums) {
    struct Case {
        const char* name;
        std::string setup;
        std::string request;
        std::string expected;
    };
    // The parameters are id, page, top, left, bottom, right, and the result is the plain sum of
    // the character codes. Two rows by three blank columns give 6 x 0x20 = 0xc0. A plus 49 spaces
    // is 0x41 + 0x620 = 0x661, and the wide character is 0x4e2d + 0x20 = 0x4e4d. A left-out bottom
    // or right reaches the screen's edge, whereas an explicit 0 bottom makes the rectangle empty.
    const std::vector<Case> cases = {
        {"one cell", "A", "\x1b[1;1;1;1;1;1*y", "\x1bP1!~0041\x1b\\"},
        {"blank cells count as spaces", "", "\x1b[7;1;1;1;2;3*y", "\x1bP7!~00c0\x1b\\"},
        {"coloured blanks count as spaces", "\x1b[41m\x1b[2J", "\x1b[1;1;1;1;1;2*y",
         "\x1bP1!~0040\x1b\\"},
        {"attributes play no part", "\x1b[1;4:3;38;2;1;2;3mA", "\x1b[1;1;1;1;1;1*y",
         "\x1bP1!~0041\x1b\\"},
        {"id 0 is kept", "A", "\x1b[0;1;1;1;1;1*y", "\x1bP0!~0041\x1b\\"},
        {"a lone parameter is the id", "A", "\x1b[5*y", "\x1bP5!~0000\x1b\\"},
        {"no parameter is id 1", "A", "\x1b[*y", "\x1bP1!~0000\x1b\\"},
        {"two parameters are too few", "A", "\x1b[2;1*y", "\x1bP2!~0000\x1b\\"},
        {"three parameters sum from the top-left", "A", "\x1b[3;1;1*y",
         // The whole 10 x 5 screen: A plus 49 spaces.
         "\x1bP3!~0661\x1b\\"},
        {"a wide character's second cell is a space", "\xe4\xb8\xad", "\x1b[1;1;1;1;1;2*y",
         "\x1bP1!~4e4d\x1b\\"},
        {"bottom above top is empty", "A", "\x1b[1;1;2;1;1;1*y", "\x1bP1!~0000\x1b\\"},
        {"explicit 0 bottom is empty", "A", "\x1b[1;1;1;1;0;1*y", "\x1bP1!~0000\x1b\\"},
        {"rectangle cut to the screen", "AB", "\x1b[1;1;1;1;1;99*y",
         // A, B and eight spaces.
         "\x1bP1!~0183\x1b\\"},
        {"origin mode counts from the region", "\x1b[3;1HB\x1b[3;5r\x1b[?6h", "\x1b[1;1;1;1;1;1*y",
         "\x1bP1!~0042\x1b\\"},
        {"8-bit", "A\x1b G", "\x1b[1;1;1;1;1;1*y",
         "\x90"
         "1!~0041\x9c"},
    };
    for (const Case& c : cases) {
        ChecksumFixture f;
        // The setup runs in its own call so its output is cleared before the request. In the 8-bit
        // case S8C1T still holds for the following call, since the terminal is the same.
        f.reply(c.setup);
        EXPECT_EQ(f.reply(c.request), c.expected) << c.name;
    }

    // DECALN fills the screen with E: 50 x 0x45 = 0xd7a on 10 x 5.
    ChecksumFixture small;
    small.reply("\x1b#8");
    // Sums are padded with zeros to four digits, so 0xd7a is sent as 0d7a.
    EXPECT_EQ(small.reply("\x1b[1;1;1;1;5;10*y"), "\x1bP1!~0d7a\x1b\\");
    ChecksumFixture large(200, 100);
    large.reply("\x1b#8");
    // 20000 x 0x45 = 0x150ea0: more than four digits.
    EXPECT_EQ(large.reply("\x1b[1;1;1*y"), "\x1bP1!~150ea0\x1b\\");
}

// A cluster cell adds every scalar of its cluster; a cluster id the arena
// does not know counts as a space.
TEST(RectangleChecksum, ClusterCells) {
    ChecksumFixture f;
    CharData cluster;
    // The cluster is an e with a combining acute accent: 0x65 + 0x301 = 0x366. Adding only the
    // base letter would give 0065.
    cluster.setCharacter(U"e\u0301", 1);
    // The cell is written straight into the buffer, not through feedWithLock, so the test has to
    // take the terminal lock itself.
    f.t.terminalLock().withLock([&] { f.t.getLine(0)->set(0, cluster); });
    EXPECT_EQ(f.reply("\x1b[1;1;1;1;1;1*y"), "\x1bP1!~0366\x1b\\");

    // Overwrites the same cell with a grapheme tag whose id was never handed out, so looking up
    // the cluster finds nothing and the sum is that of one space, 0x20.
    f.t.terminalLock().withLock([&] {
        f.t.getLine(0)->cells()[0] =
            PackedCell::make(PackedCell::tagGrapheme, 0xABCDE, 0, 0, false, 0, 0);
    });
    EXPECT_EQ(f.reply("\x1b[1;1;1;1;1;1*y"), "\x1bP1!~0020\x1b\\");
}

TEST(RectangleChecksum, UntrustedOrAbsentHosts) {
    ChecksumFixture f;
    f.reply("A");
    // The host is asked again at each request, so changing its answer takes effect on a terminal
    // that is already running.
    f.host->trusted = false;
    // The cell still holds an A, which would sum to 0041. The host's refusal gives a zero sum, not
    // silence, so a waiting program still gets its reply.
    EXPECT_EQ(f.reply("\x1b[1;1;1;1;1;1*y"), "\x1bP1!~0000\x1b\\");
    // The request's id is kept in the refused reply, so the program can match it to its question.
    EXPECT_EQ(f.reply("\x1b[9;1;1*y"), "\x1bP9!~0000\x1b\\");

    // Without a host nothing is sent and nothing breaks.
    Terminal orphan(std::weak_ptr<TerminalDelegate>(), sized(10, 5));
    // The length is given by hand and must match the literal: ESC, the bracket, three digits, two
    // semicolons, the asterisk and the y make 9 bytes.
    orphan.feedWithLock(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("\x1b[1;1;1*y"), 9));
}

}  // namespace
}  // namespace tervix
