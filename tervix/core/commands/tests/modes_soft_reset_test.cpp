/*
 * Drives a terminal through escape sequences, applies the soft reset (CSI ! p, or softReset()
 * called by a host) and reads the result back from the modes, buffers, palette and link. State is
 * first moved away from its default, so a reset that did nothing would fail. Where a test changes
 * the terminal directly instead of feeding it, it holds terminalLock().
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tervix/core/tests/modes_test_host.h"

namespace tervix {
namespace {

using testing_support::ModesFixture;
using testing_support::sized;

TEST(ModesSoftReset, ResetsTheModesItCoversAndNothingElse) {
    ModesFixture f;
    f.feed("kept\r\n");
    // Everything DECSTR resets...
    f.feed("\x1b[?25l\x1b[4h\x1b[?6h\x1b[?45h\x1b[?7l\x1b[?66h\x1b[?1h\x1b[2;5r\x1b[20h");
    // The ?...s sequence saves three modes while they are on, so the end of the test can tell
    // which saved values outlive the reset.
    f.feed("\x1b[?1243h\x1b[?2500h\x1b[?2004h\x1b[?1243;2500;2004s\x1b G");
    // ?69h has to come before CSI 3;8s, which otherwise means "save cursor" and sets no margins.
    // The literal is split before the 7 because "\x1b7" would be read as a single hex escape.
    f.feed(
        "\x1b(0\x0e\x1b[?69h\x1b[3;8s\x1b[5;5H\x1b"
        "7");
    // ...and what it leaves alone.
    f.feed("\x1b[?1003h\x1b[?1006h\x1b[?2004h\x1b[?1004h\x1b[?2033h\x1b[?5h");
    f.feed("\x1b[?12h\x1b[?1007l\x1b[>5u");
    // Drops replies collected so far, so that the check of the CSI ? u answer sees nothing else.
    f.takeReplies();
    const int shows = f.host->cursorShows;

    f.feed("\x1b[!p");

    Terminal& t = f.t();
    EXPECT_FALSE(t.modes().cursorHidden());
    EXPECT_EQ(f.host->cursorShows, shows + 1);
    EXPECT_FALSE(t.modes().insertMode());
    // The normal buffer is active here, so this shows the reset reaching the inactive buffer's
    // copy as well.
    EXPECT_FALSE(t.altBuffer().insertMode);
    EXPECT_FALSE(t.modes().originMode());
    EXPECT_FALSE(t.modes().reverseWraparound());
    EXPECT_TRUE(t.modes().wraparound());
    EXPECT_TRUE(t.normalBuffer().wraparound);
    EXPECT_FALSE(t.modes().applicationKeypad());
    EXPECT_FALSE(t.modes().applicationCursor());
    EXPECT_EQ(t.buffer().scrollTop(), 0);
    EXPECT_EQ(t.buffer().scrollBottom(), t.rows() - 1);
    EXPECT_EQ(t.buffer().marginLeft(), 0);
    EXPECT_EQ(t.buffer().marginRight(), t.cols() - 1);
    EXPECT_FALSE(t.buffer().savedCharset.has_value());  // the saved cursor is gone
    EXPECT_FALSE(t.modes().lineFeedMode());
    EXPECT_EQ(t.gLevel(), 0);
    EXPECT_FALSE(t.bidiArrowKeySwap());
    EXPECT_FALSE(t.currentBidiState().boxMirroring);
    EXPECT_EQ(t.conformance(), TerminalConformance::vt500);

    // Left as they were.
    EXPECT_TRUE(t.modes().marginMode());
    EXPECT_EQ(t.mouseMode(), MouseMode::anyEvent);
    EXPECT_EQ(t.mouseProtocol(), MouseProtocolEncoding::sgr);
    EXPECT_TRUE(t.modes().bracketedPasteMode());
    EXPECT_TRUE(t.modes().sendFocus());
    EXPECT_TRUE(t.modes().visibilityReportsEnabled());
    EXPECT_TRUE(t.modes().reverseColors());
    EXPECT_TRUE(t.modes().cursorBlink());
    EXPECT_FALSE(t.modes().alternateScrollMode());
    EXPECT_TRUE(t.modes().send8bit());
    EXPECT_EQ(f.screen(), "kept");
    // The flags pushed by CSI > 5 u are still 5, and the answer opens with the single byte 0x9b
    // because 8-bit replies survived too.
    f.feed("\x1b[?u");
    EXPECT_EQ(f.takeReplies(), "\x9b?5u");

    // The saved bidi modes are dropped, the others kept: restoring brings
    // back bracketed paste but the defaults of the bidi modes.
    f.feed("\x1b[?1243h\x1b[?2500h\x1b[?2004l\x1b[?1243;2500;2004r");
    // Both bidi modes were switched on just before the restore, so false means the restore wrote
    // their defaults and did not skip them.
    EXPECT_FALSE(t.bidiArrowKeySwap());
    EXPECT_FALSE(t.currentBidiState().boxMirroring);
    EXPECT_TRUE(t.modes().bracketedPasteMode());
}

TEST(ModesSoftReset, LineFeedModeAndBidiStateComeFromTheOptions) {
    TerminalOptions options = sized(20, 6);
    options.convertEol = true;
    options.initialBidiState.supportMode = BidiSupportMode::explicit_;
    options.initialBidiArrowKeySwap = true;
    ModesFixture f(options);
    // Each sequence moves a mode away from its option, giving the reset something to undo.
    f.feed("\x1b[20l\x1b[8h\x1b[?1243l\x1b[!p");
    EXPECT_TRUE(f.t().modes().lineFeedMode());
    EXPECT_EQ(f.t().currentBidiState().supportMode, BidiSupportMode::explicit_);
    EXPECT_EQ(f.t().normalBuffer().defaultBidiState.supportMode, BidiSupportMode::explicit_);
    EXPECT_TRUE(f.t().bidiArrowKeySwap());
    // The cursor is at the start of the first paragraph, which takes the state.
    EXPECT_EQ(f.t().buffer().lines()[0].bidiState().supportMode, BidiSupportMode::explicit_);
}

TEST(ModesSoftReset, TheCurrentAttributeReturnsToTheDefault) {
    ModesFixture f;
    f.t().terminalLock().withLock([&] {
        Buffer& b = f.t().buffer();
        // DECRC gives a coloured attribute without depending on SGR.
        b.savedAttr = Attribute();
        b.savedAttr.bg = Attribute::Color::ansi256(4);
    });
    // ESC 8 makes the coloured attribute current, and the erase after the reset fills cells with
    // whatever is current then. A leftover attribute would show as a coloured background in cell
    // (0, 0).
    f.feed(
        "\x1b"
        "8\x1b[!p\x1b[2J");
    EXPECT_EQ(f.t().currentAttribute(), Attribute());
    EXPECT_EQ(f.t().getCharData(0, 0)->attribute.bg, Attribute::Color::defaultColor());
}

TEST(ModesSoftReset, PaletteChangesAndTheActiveLinkAreDropped) {
    ModesFixture f;
    const auto original = f.t().paletteColor(1);
    f.feed("\x1b]4;1;rgb:ff/00/00\x07\x1b]8;;https://example.com/\x07");
    ASSERT_NE(f.t().paletteColor(1), original);
    ASSERT_TRUE(f.t().activeHyperlink().has_value());
    // Cleared so that the final check sees the reset's notification alone: one call with no index,
    // meaning the whole palette.
    f.host->colorChanges.clear();
    f.feed("\x1b[!p");
    EXPECT_EQ(f.t().paletteColor(1), original);
    EXPECT_FALSE(f.t().activeHyperlink().has_value());
    EXPECT_EQ(f.host->colorChanges, (std::vector<std::optional<int>>{std::nullopt}));
}

TEST(ModesSoftReset, HostsCanSoftResetToo) {
    ModesFixture f;
    f.feed("\x1b[?25l\x1b[4h");
    f.t().terminalLock().withLock([&] { f.t().softReset(); });
    EXPECT_FALSE(f.t().modes().cursorHidden());
    EXPECT_FALSE(f.t().modes().insertMode());
}

}  // namespace
}  // namespace tervix
