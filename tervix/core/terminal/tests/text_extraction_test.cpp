// Text between buffer positions and whole buffers: wide, combining, wrapped
// and trailing-empty rows.
#include <gtest/gtest.h>

#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

// Positions give the column first and then the row, both counted from zero. The end column is
// exclusive: columns 1 to 4 of "hello" yield "ell".
struct TextCase {
    const char* name;
    const char* feed;
    Position start;
    Position end;
    const char* expected;
};

TEST(TextExtraction, RangesOverWideCombiningWrappedAndEmptyRows) {
    // On 10 columns, "abcdefghijklm" fills row 0 with a to j and continues with klm on row 1, so
    // "xy" lands on row 2. Only the hard break yields a newline. An end at column 0 of a later row
    // takes the break before that row but none of its cells.
    const TextCase cases[] = {
        {"trailing empty cells dropped", "ab", {0, 0}, {10, 0}, "ab"},
        {"empty cells between characters are spaces", "a\x1b[3Gb", {0, 0}, {10, 0}, "a b"},
        {"wide character once", "abc\xe4\xb8\xad", {0, 0}, {5, 0}, "abc\xe4\xb8\xad"},
        {"combining mark stays with its cell", "e\xcc\x81x", {0, 0}, {2, 0}, "e\xcc\x81x"},
        {"wrapped row joins, hard break separates", "abcdefghijklm\r\nxy", {0, 0}, {10, 2},
         "abcdefghijklm\nxy"},
        {"trailing empty rows left out", "ab\r\n\r\n\r\n", {0, 0}, {10, 3}, "ab"},
        {"range from an empty row", "\r\nx", {0, 0}, {10, 1}, "\nx"},
        {"empty rows between content", "a\r\n\r\nb", {0, 0}, {10, 2}, "a\n\nb"},
        {"end column 0 on a later row", "ab\r\ncd", {0, 0}, {0, 1}, "ab\n"},
        {"either order", "hello", {4, 0}, {1, 0}, "ell"},
        {"equal positions", "hello", {2, 0}, {2, 0}, ""},
        {"first row outside the buffer", "hello", {0, 50}, {0, 60}, ""},
        {"last row limited to the buffer", "ab\r\ncd", {0, 0}, {10, 99}, "ab\ncd"},
    };
    for (const auto& c : cases) {
        TerminalFixture f(sized(10, 4, 0));
        f.feed(c.feed);
        EXPECT_EQ(f.t().getText(c.start, c.end), c.expected) << c.name;
    }
}

TEST(TextExtraction, FragmentsRecordRowsColumnsAndClusterLengths) {
    TerminalFixture f(sized(10, 4, 0));
    f.feed("e\xcc\x81\xe4\xb8\xad\r\nxy");
    const auto lines =
        f.t().getSelectedLines(Position{0, 0}, Position{10, 1}, f.t().buffer());
    ASSERT_EQ(lines.size(), 2u);
    // The hard break is a fragment of its own, recorded on the row it ends.
    ASSERT_EQ(lines[0].fragments.size(), 2u);
    // Length counts neither bytes (6), code points (3) nor columns (3).
    EXPECT_EQ(lines[0].fragments[0].length, 2);  // é and 中: two clusters
    EXPECT_EQ(lines[0].fragments[1].text, "\n");
    EXPECT_EQ(lines[0].fragments[1].line, 0);
    EXPECT_EQ(lines[0].fragments[1].location, -1);
    EXPECT_EQ(lines[1].fragments[0].text, "xy");
    EXPECT_EQ(lines[1].fragments[0].line, 1);
    EXPECT_EQ(lines[1].length, 2);
}

TEST(TextExtraction, BufferAsDataKeepsRowsAndSkipsWhatTheEncodingCannotHold) {
    TerminalFixture f(sized(3, 3, 0));
    f.feed("a\r\nb");
    const auto data = f.t().getBufferAsData(Terminal::BufferKind::active, TextEncoding::utf8);
    // One newline per row, so the empty third row is kept, whereas getText drops trailing empty
    // rows.
    EXPECT_EQ(std::string(data.begin(), data.end()), "a\nb\n\n");

    TerminalFixture wrapped(sized(3, 3, 0));
    // On 3 columns, "abcd" wraps into "abc" and "d", and the last row needs 1 + 2 columns, so the
    // text exactly fills the three rows.
    wrapped.feed("abcd\r\n\xc3\xa9\xe4\xb8\xad");
    const auto latin1 =
        wrapped.t().getBufferAsData(Terminal::BufferKind::normal, TextEncoding::latin1);
    // Rows stay apart even when wrapped; the row holding 中 is left out
    // (latin1 could hold the é before it).
    EXPECT_EQ(std::string(latin1.begin(), latin1.end()), "abc\nd\n");
    const auto ascii =
        wrapped.t().getBufferAsData(Terminal::BufferKind::normal, TextEncoding::ascii);
    // ASCII can hold neither character of the last row. The row goes together with its newline,
    // leaving two newlines for three rows.
    EXPECT_EQ(std::string(ascii.begin(), ascii.end()), "abc\nd\n");
}

}  // namespace
}  // namespace tervix
