// The link under a cell: OSC 8 hyperlinks with their exact columns, and URLs
// and paths found in the text across soft-wrapped rows and across hard line
// ends that look like a long link broken by the program.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

std::string linked(const std::string& uri, const std::string& text) {
    return "\x1b]8;id=1;" + uri + "\x1b\\" + text + "\x1b]8;;\x1b\\";
}

std::optional<LinkMatch> explicitAt(TerminalFixture& f, int col, int row) {
    return f.t().terminalLock().withLock([&] {
        return f.t().explicitLinkMatch({col, row}, f.t().buffer());
    });
}

std::optional<LinkMatch> implicitAt(TerminalFixture& f, int col, int row) {
    return f.t().terminalLock().withLock([&] {
        return f.t().implicitLinkMatch({col, row}, f.t().buffer());
    });
}

std::optional<std::string> linkAt(TerminalFixture& f, int col, int row,
                                  LinkLookupMode mode = LinkLookupMode::explicitAndImplicit) {
    return f.t().terminalLock().withLock([&] {
        return f.t().link(LinkLookupLocation::buffer({col, row}), mode);
    });
}

using Ranges = std::vector<LinkMatch::RowRange>;

TEST(LinkDetectionTest, ExplicitLinkOnTheRightHalfOfAWideCharacterCoversBothHalves) {
    TerminalFixture f(sized(20, 3));
    // a b [漢 漢] [字 字] c: the link covers columns 2-5.
    f.feed("ab" + linked("https://x.test/w", "\xe6\xbc\xa2\xe5\xad\x97") + "c");
    for (const int col : {2, 3, 5}) {
        const auto match = explicitAt(f, col, 0);
        ASSERT_TRUE(match) << col;
        EXPECT_EQ(match->text, "https://x.test/w");
        EXPECT_TRUE(match->isExplicit);
        EXPECT_EQ(match->range, (ColumnRange{2, 6})) << col;
        EXPECT_EQ(match->rowRanges, (Ranges{{0, {2, 6}}}));
    }
    EXPECT_FALSE(explicitAt(f, 1, 0));
    EXPECT_FALSE(explicitAt(f, 6, 0));
}

TEST(LinkDetectionTest, ExplicitLinkThatWrapsIsMatchedOnTheLookedUpRowOnly) {
    TerminalFixture f(sized(10, 3));
    f.feed("xxxxxxx" + linked("https://x.test/", "abcdef"));  // cols 7-9, then 0-2
    const auto match = explicitAt(f, 1, 1);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->row, 1);
    EXPECT_EQ(match->rowRanges, (Ranges{{1, {0, 3}}}));
    EXPECT_EQ(explicitAt(f, 9, 0)->range, (ColumnRange{7, 10}));
}

TEST(LinkDetectionTest, ExplicitLinksWinAndExplicitOnlyNeverFindsTheText) {
    TerminalFixture f(sized(60, 3));
    f.feed(linked("https://named.test/", "https://shown.test/") + " https://plain.test/x");
    EXPECT_EQ(linkAt(f, 3, 0), "https://named.test/");
    EXPECT_EQ(linkAt(f, 25, 0), "https://plain.test/x");
    EXPECT_EQ(linkAt(f, 25, 0, LinkLookupMode::explicitOnly), std::nullopt);
    // Screen rows count from the viewport; columns are clamped into the row.
    f.feed("\r\n\r\n\r\n");
    EXPECT_EQ(f.t().buffer().yDisp(), 1);
    EXPECT_EQ(f.t().terminalLock().withLock([&] {
        return f.t().link(LinkLookupLocation::screen({-5, -1}),
                          LinkLookupMode::explicitAndImplicit);
    }),
              "https://named.test/");
}

struct ImplicitCase {
    const char* name;
    std::string line;
    int col;
    std::optional<std::string> expected;
};

TEST(LinkDetectionTest, ImplicitLinksOnOneRow) {
    const std::vector<ImplicitCase> cases = {
        {"URL before a period", "see https://example.com/a. Next", 8, "https://example.com/a"},
        {"URL in parentheses", "(https://example.com/x?q=1&r=2)", 3,
         "https://example.com/x?q=1&r=2"},
        {"bracketed group inside a URL", "https://w.test/a_(b) x", 3, "https://w.test/a_(b)"},
        {"environment-variable path from the dollar", "ls $HOME/bin", 5, "$HOME/bin"},
        {"no space inside an unquoted path", "cat ~/my notes/a.txt", 6, "~/my"},
        {"the word after the space is a name of its own", "cat ~/my notes/a.txt", 10,
         "notes/a.txt"},
        {"nor at a row's end", "cat ./a.txt   ", 6, "./a.txt"},
        {"a match right after a dollar is skipped", "echo $/tmp/a.txt", 9, std::nullopt},
        {"relative path", "open ./src/main.cpp please", 9, "./src/main.cpp"},
        {"name/path with a dot", "edit docs/guide.md", 8, "docs/guide.md"},
        {"pointer after the content", "https://example.com", 30, std::nullopt},
        {"pointer outside the link", "word https://example.com", 1, std::nullopt},
        {"plain words", "hello world", 2, std::nullopt},
    };
    for (const ImplicitCase& c : cases) {
        TerminalFixture f(sized(40, 3));
        f.feed(c.line);
        const auto match = implicitAt(f, c.col, 0);
        EXPECT_EQ(match ? std::optional(match->text) : std::nullopt, c.expected) << c.name;
        if (match) {
            EXPECT_FALSE(match->isExplicit);
        }
    }
}

TEST(LinkDetectionTest, UrlSoftWrappedOverThreeRows) {
    TerminalFixture f(sized(10, 4));
    f.feed("https://example.com/abcdef end");  // rows of 10, 10 and 6 + " end"
    const auto match = implicitAt(f, 4, 1);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->text, "https://example.com/abcdef");
    EXPECT_EQ(match->row, 1);
    EXPECT_EQ(match->range, (ColumnRange{0, 10}));
    EXPECT_EQ(match->rowRanges, (Ranges{{0, {0, 10}}, {1, {0, 10}}, {2, {0, 6}}}));
}

TEST(LinkDetectionTest, WideCharactersGiveTwoColumnsToTheLink) {
    TerminalFixture f(sized(40, 3));
    f.feed("\xe6\xbc\xa2 https://example.com/\xe6\xbc\xa2\xe5\xad\x97 x");
    // 漢 at 0-1, space, URL at 3-22, then two wide characters at 23-26.
    const auto match = implicitAt(f, 26, 0);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->text, "https://example.com/\xe6\xbc\xa2\xe5\xad\x97");
    EXPECT_EQ(match->range, (ColumnRange{3, 27}));
}

// A URL whose last character sits in a given column of an 80-column row,
// continued after a hard line end by the rest of it on the next row.
TerminalFixture brokenUrl(int lastColumn, const std::string& indent = "") {
    TerminalFixture f(sized(80, 4));
    const std::string head = "https://example.com/abcdefghijklmnopqrs";
    f.feed(std::string(static_cast<std::size_t>(lastColumn + 1) - head.size(), ' ') + head +
           "\r\n" + indent + "tuvwxyz/more\r\n");
    return f;
}

TEST(LinkDetectionTest, HardLineEndJoinsOnlyARowFilledToTheEdge) {
    struct Case {
        int lastColumn;
        bool joined;
    };
    // A program that broke the link for want of room filled the row; a row
    // that ends short of the edge ended where its program ended the line.
    for (const Case c : {Case{79, true}, Case{78, false}, Case{64, false}, Case{40, false}}) {
        TerminalFixture f = brokenUrl(c.lastColumn);
        const int first = c.lastColumn + 1 - 39;
        const auto lower = implicitAt(f, 2, 1);
        const auto upper = implicitAt(f, c.lastColumn, 0);
        ASSERT_TRUE(upper) << c.lastColumn;
        if (c.joined) {
            ASSERT_TRUE(lower) << c.lastColumn;
            EXPECT_EQ(lower->text, "https://example.com/abcdefghijklmnopqrstuvwxyz/more");
            EXPECT_EQ(lower->range, (ColumnRange{0, 12}));
            EXPECT_EQ(lower->rowRanges, (Ranges{{0, {first, c.lastColumn + 1}}, {1, {0, 12}}}));
            EXPECT_EQ(upper->rowRanges, lower->rowRanges);
        } else {
            EXPECT_FALSE(lower) << c.lastColumn;
            EXPECT_EQ(upper->text, "https://example.com/abcdefghijklmnopqrs") << c.lastColumn;
        }
    }
}

// Rows of a shell session as bash wrote them (tests/fixtures): Debian's root
// prompt and "echo alpha beta-gamma delta; echo beta-gamma again" on 78
// columns, where the command line ends in the row's last fifth, and on 68,
// where it fills the row and readline rewrites its end; a command line cut
// back from two rows to one by backspaces on 40; "echo one two" as the
// control. No row is part of a link on another row, and no link takes
// the spaces of the command line.
TEST(LinkDetectionTest, RowsOfAShellSessionAreNoOneLink) {
    const struct {
        const char* fixture;
        int cols;
    } sessions[] = {
        {"bash_alpha_78_columns.bytes", 78},
        {"bash_alpha_68_columns.bytes", 68},
        {"bash_one_two_78_columns.bytes", 78},
        {"bash_backspace_40_columns.bytes", 40},
    };
    for (const auto& session : sessions) {
        TerminalFixture f(sized(session.cols, 6));
        f.feed(testing_support::fixtureBytes(session.fixture));
        for (int row = 0; row < 4; ++row) {
            for (int col = 0; col < session.cols; ++col) {
                const auto match = implicitAt(f, col, row);
                if (!match) continue;
                // Only the prompt's own directory reads as a path.
                EXPECT_EQ(match->text, "~/proj#") << session.fixture << " " << row << ":" << col;
                EXPECT_EQ(match->rowRanges, (Ranges{{row, {10, 17}}}))
                    << session.fixture << " " << row << ":" << col;
            }
        }
    }
}

// A command line that ends in a URL in its row's last fifth, with the
// program's output below: the output is not the rest of the URL.
TEST(LinkDetectionTest, OutputBelowACommandEndingInAUrlIsNotPartOfIt) {
    TerminalFixture f(sized(78, 4));
    f.feed("root@host:~/proj# git clone https://example.com/organisation/project-name\r\n"
           "Cloning into 'project-name'...\r\n");
    EXPECT_EQ(linkAt(f, 40, 0), "https://example.com/organisation/project-name");
    EXPECT_EQ(implicitAt(f, 40, 0)->rowRanges, (Ranges{{0, {28, 73}}}));
    EXPECT_FALSE(implicitAt(f, 3, 1));
}

// A name in quotes is one name, spaces and all: a pointer on any part of it
// finds the whole name, never a word of it. Quotes around a sentence leave
// the links in it as they are.
TEST(LinkDetectionTest, QuotedNames) {
    const std::vector<ImplicitCase> cases = {
        {"on its first word", "cat \"docs/my notes.md\" x", 11, "docs/my notes.md"},
        {"on its last word", "cat \"docs/my notes.md\" x", 15, "docs/my notes.md"},
        {"single quotes, as ls writes them", "ls '/tmp/shot 1.png'", 14, "/tmp/shot 1.png"},
        {"a path start before the space", "cat \"./my notes\"", 7, "./my notes"},
        {"the word after the space", "cat \"./my notes\"", 12, "./my notes"},
        {"a name that is no link", "cat \"my notes.md\"", 9, std::nullopt},
        {"a sentence in quotes", "echo \"see ./a.txt now\"", 13, "./a.txt"},
        {"a sentence's other words", "echo \"see ./a.txt now\"", 19, std::nullopt},
        {"an apostrophe quotes nothing", "don't open ./x y.txt", 12, "./x"},
        {"an unclosed quote", "cat \"./my notes", 7, "./my"},
    };
    for (const ImplicitCase& c : cases) {
        TerminalFixture f(sized(40, 3));
        f.feed(c.line);
        const auto match = implicitAt(f, c.col, 0);
        EXPECT_EQ(match ? std::optional(match->text) : std::nullopt, c.expected) << c.name;
    }
    // The link covers the name, not its quotes.
    TerminalFixture f(sized(40, 3));
    f.feed("cat \"docs/my notes.md\" x");
    EXPECT_EQ(implicitAt(f, 11, 0)->rowRanges, (Ranges{{0, {5, 21}}}));
}

TEST(LinkDetectionTest, IndentedContinuationStartsAtItsFirstCharacter) {
    TerminalFixture f = brokenUrl(79, "    ");
    const auto match = implicitAt(f, 6, 1);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->text, "https://example.com/abcdefghijklmnopqrstuvwxyz/more");
    EXPECT_EQ(match->range, (ColumnRange{4, 16}));
    // The indentation itself is not part of the link.
    EXPECT_FALSE(implicitAt(f, 1, 1));
}

// A logical line of megabytes: the lookup reads a bounded window around the
// pointer, and still finds a link that crosses a row boundary there.
TEST(LinkDetectionTest, LookupOnAMultiMegabyteLineReadsABoundedWindow) {
    constexpr int kCols = 80;
    constexpr std::size_t kHalf = 1024 * 1024;
    const std::string url = "https://example.test/a/path/that/wraps/over/a/row/boundary";
    // The URL starts 30 columns before a row's end, so it wraps there.
    const std::size_t head = kHalf - kHalf % kCols + kCols - 30;
    TerminalFixture f(sized(kCols, 24, static_cast<int>(2 * kHalf / kCols) + 100));
    f.feed(std::string(head - 1, 'y') + " " + url + " " + std::string(kHalf, 'y') + "\r\n");
    Buffer& buffer = f.t().buffer();
    // Nothing left the scrollback: the line starts on row 0.
    const int row = static_cast<int>(head / kCols);
    ASSERT_EQ(buffer.lines()[row].translateToString(true).substr(kCols - 30, 8), "https://");

    struct Probe {
        const char* name;
        Position at;
        std::optional<std::string> link;
    };
    const std::vector<Probe> probes = {
        {"on the URL's first row", {kCols - 25, row}, url},
        {"on the URL's second row", {3, row + 1}, url},
        {"on the letters before it", {10, row - 5000}, std::nullopt},
        {"on the letters after it", {10, row + 5000}, std::nullopt},
    };
    for (const Probe& p : probes) {
        LinkScanStats stats;
        const auto match = f.t().terminalLock().withLock(
            [&] { return findImplicitLink(buffer, kCols, p.at, &stats); });
        EXPECT_EQ(match ? std::optional(match->text) : std::nullopt, p.link) << p.name;
        if (match) {
            EXPECT_EQ(match->rowRanges,
                      (Ranges{{row, {kCols - 30, kCols}},
                              {row + 1, {0, static_cast<std::int64_t>(url.size()) - 30}}}))
                << p.name;
        }
        // Both sides of the pointer, and the rows they end on.
        EXPECT_LE(stats.characters, 2 * kMaxImplicitLinkLength + 2) << p.name;
        EXPECT_LE(stats.cells, 2 * kMaxImplicitLinkLength + 4 * kCols) << p.name;
        EXPECT_GT(stats.characters, kMaxImplicitLinkLength) << p.name;
    }

    // Blank rows add no characters, but their cells are counted too.
    TerminalFixture blank(sized(kCols, 24, static_cast<int>(kHalf / kCols) + 100));
    blank.feed("x" + std::string(kHalf, ' ') + "y\r\n");
    LinkScanStats stats;
    const Position y{static_cast<int>((kHalf + 1) % kCols), static_cast<int>((kHalf + 1) / kCols)};
    EXPECT_FALSE(blank.t().terminalLock().withLock(
        [&] { return findImplicitLink(blank.t().buffer(), kCols, y, &stats); }));
    EXPECT_GT(stats.rows, 1);
    EXPECT_LE(stats.cells, 4 * kMaxImplicitLinkLength + 4 * kCols);
}

// A link may be kMaxImplicitLinkLength characters long and no longer, the
// same whether or not the line goes on beyond what the lookup reads.
TEST(LinkDetectionTest, ALinkLongerThanTheLimitIsNone) {
    const std::string head = "https://example.test/";
    for (const int length : {kMaxImplicitLinkLength, kMaxImplicitLinkLength + 1}) {
        for (const int tail : {0, 3 * kMaxImplicitLinkLength}) {
            TerminalFixture f(sized(100, 24, 1000));
            const std::string url = head + std::string(length - head.size(), 'a');
            f.feed("go " + url + " " + std::string(static_cast<std::size_t>(tail), 'y') + "\r\n");
            // Rows counted from the top of the buffer; the line starts on row 0.
            for (const Position at : {Position{5, 0}, Position{50, length / 100}}) {
                const auto match = implicitAt(f, at.col, at.row);
                const bool found = match && match->text == url;
                EXPECT_EQ(found, length <= kMaxImplicitLinkLength)
                    << length << " " << tail << " " << at.col << "," << at.row;
                if (length > kMaxImplicitLinkLength) {
                    EXPECT_FALSE(match) << length << " " << tail;
                }
            }
        }
    }
}

}  // namespace
}  // namespace tervix
