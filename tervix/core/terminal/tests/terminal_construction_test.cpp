/*
 * Builds terminals from different options and reads back the state they start with. Sizes pass
 * from the options through clamping to both buffers and the capacity of their rings, and the
 * palette comes from the chosen strategy until a complete one is installed. Two cases go beyond
 * construction: one feeds text to see an option at work, and one calls the host interface directly
 * to check what it stores, answers and forwards.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::RecordingDelegate;
using testing_support::sized;
using testing_support::TerminalFixture;

TEST(TerminalConstruction, DefaultOptionsGiveTheDocumentedTerminal) {
    auto host = std::make_shared<RecordingDelegate>();
    Terminal t(host, TerminalOptions());
    EXPECT_EQ(t.cols(), 80);
    EXPECT_EQ(t.rows(), 25);
    // Collects the columns whose flag is set: the multiples of 8 below 80, starting with column 0.
    std::vector<int> stops;
    for (std::size_t i = 0; i < t.buffer().tabStops.size(); ++i)
        if (t.buffer().tabStops[i]) stops.push_back(static_cast<int>(i));
    EXPECT_EQ(stops, (std::vector<int>{0, 8, 16, 24, 32, 40, 48, 56, 64, 72}));
    EXPECT_EQ(t.defaultCursorStyle(), CursorStyle::blinkBlock);
    EXPECT_FALSE(t.modes().send8bit());
    EXPECT_TRUE(t.modes().wraparound());
    EXPECT_TRUE(t.buffer().wraparound);
    EXPECT_TRUE(t.modes().alternateScrollMode());
    EXPECT_TRUE(t.silentLog());
    EXPECT_FALSE(t.isCurrentBufferAlternate());
    // Before any output the buffer holds only the screen's own lines, and the scroll region covers
    // all of them, rows 0 to 24.
    EXPECT_EQ(t.buffer().lines().count(), 25);
    EXPECT_EQ(t.buffer().scrollBottom(), 24);
    // Setup tells the host the mouse mode, and nothing else is sent.
    EXPECT_EQ(host->mouseModeChanges, 1);
    EXPECT_TRUE(host->replies.empty());
}

TEST(TerminalConstruction, SizesAreClampedAndTakenFromTheOptions) {
    struct Case {
        int cols, rows, scrollback;
        int wantCols, wantRows;
    };
    // The smallest terminal is 2 columns by 1 row, and zero and negative sizes are raised to that.
    // Larger sizes pass through unchanged.
    for (const Case& c :
         std::vector<Case>{{1, 0, 10, 2, 1}, {132, 50, 10000, 132, 50}, {-5, -5, 0, 2, 1}}) {
        TerminalFixture f(sized(c.cols, c.rows, c.scrollback));
        EXPECT_EQ(f.t().cols(), c.wantCols);
        EXPECT_EQ(f.t().rows(), c.wantRows);
        EXPECT_EQ(f.t().normalBuffer().cols(), c.wantCols);
        EXPECT_EQ(f.t().altBuffer().rows(), c.wantRows);
        // The capacity uses the clamped row count: a request for 0 rows with 10 lines of
        // scrollback gives 1 + 10 = 11. The alternate buffer gets no scrollback at all.
        EXPECT_EQ(f.t().normalBuffer().lines().maxLength(), c.wantRows + c.scrollback);
        EXPECT_EQ(f.t().altBuffer().lines().maxLength(), c.wantRows);
    }
}

TEST(TerminalConstruction, PaletteFollowsTheStrategyAndInstallation) {
    TerminalOptions xterm = sized(80, 25);
    xterm.ansi256PaletteStrategy = Ansi256PaletteStrategy::xterm;
    TerminalFixture f(xterm);
    // Stops the test on a short palette, because the lines below dereference the colours without
    // checking them.
    ASSERT_EQ(f.t().ansiColors().size(), 256u);
    // Entries 16 and 231 are the first and last of the colour cube, black and white. Channels are
    // 16 bits wide, so full intensity is 0xFFFF.
    EXPECT_EQ(*f.t().paletteColor(16), Color(0, 0, 0));
    EXPECT_EQ(*f.t().paletteColor(231), Color(0xFFFF, 0xFFFF, 0xFFFF));
    EXPECT_EQ(*f.t().paletteColor(1), Color::terminalAppColors[1]);
    EXPECT_FALSE(f.t().paletteColor(-1).has_value());
    EXPECT_FALSE(f.t().paletteColor(256).has_value());

    // A palette of 15 colours is ignored as a whole, so entry 1 keeps its earlier colour; the 16
    // below replace it.
    const std::vector<Color> wrong(15, Color(1, 2, 3));
    f.t().installPalette(wrong);
    EXPECT_EQ(*f.t().paletteColor(1), Color::terminalAppColors[1]);
    const std::vector<Color> sixteen(16, Color(1, 2, 3));
    f.t().installPalette(sixteen);
    EXPECT_EQ(*f.t().paletteColor(1), Color(1, 2, 3));
}

TEST(TerminalConstruction, ConvertEolMakesLineFeedReturn) {
    TerminalOptions options = sized(20, 5);
    options.convertEol = true;
    TerminalFixture f(options);
    // Without the option the line feed would keep column 2 and the screen would read "ab|  cd".
    f.feed("ab\ncd");
    EXPECT_EQ(f.screen(), "ab|cd");
}

TEST(TerminalConstruction, DelegateDefaultsStoreColoursAndForwardPasteEvents) {
    auto host = std::make_shared<RecordingDelegate>();
    Terminal t(host, sized(20, 5));
    // The calls go through the base interface, as the terminal's own would.
    TerminalDelegate& d = *host;
    EXPECT_TRUE(d.isProcessTrusted(t));
    EXPECT_FALSE(d.cellSizeInPixels(t).has_value());
    EXPECT_FALSE(d.clipboardRead(t).has_value());
    EXPECT_FALSE(d.clipboardReadRequest(t, "c"));
    d.setForegroundColor(t, Color(1, 2, 3));
    d.setBackgroundColor(t, Color(4, 5, 6));
    EXPECT_EQ(d.getColors(t), std::make_pair(Color(1, 2, 3), Color(4, 5, 6)));
    const std::uint8_t bytes[] = {'p', 'a'};
    EXPECT_TRUE(d.kittyClipboardSendPasteEvent(t, bytes));
    // The paste event comes out of the ordinary reply path as one reply with its bytes unchanged.
    EXPECT_EQ(host->replies, (std::vector<std::string>{"pa"}));
    EXPECT_EQ(progressReportStateFromRaw(3), ProgressReportState::indeterminate);
    // A raw value outside the known states gives nothing instead of being cast to the enumeration.
    EXPECT_FALSE(progressReportStateFromRaw(5).has_value());
}

}  // namespace
}  // namespace tervix
