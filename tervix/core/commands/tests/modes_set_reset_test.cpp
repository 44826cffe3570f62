/*
 * Tests setting, resetting, saving and restoring terminal modes, along with their side effects.
 * Bytes are fed to the fixture, then the mode flags, both buffers, the recorded host calls and the
 * replies are compared. Much of it concerns when something is announced: some modes notify the
 * host each time, others only on a change, and reports may also be sent at the moment a mode is
 * enabled. Calls made directly on the terminal, such as focus and visibility, take its lock first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tervix/core/tests/modes_test_host.h"

namespace tervix {
namespace {

using testing_support::ModesFixture;
using testing_support::sized;

TEST(ModesSetReset, EachParameterIsAppliedInOrder) {
    ModesFixture f;
    f.feed("\x1b[?1;66;2004h");
    EXPECT_TRUE(f.t().modes().applicationCursor());
    EXPECT_TRUE(f.t().modes().applicationKeypad());
    EXPECT_TRUE(f.t().modes().bracketedPasteMode());
    // The first sequence resets 1 and 2004 but not 66, so the keypad mode must stay on. The second
    // has no question mark and therefore uses the other table of modes.
    f.feed("\x1b[?1;2004l\x1b[4;20h");
    EXPECT_FALSE(f.t().modes().applicationCursor());
    EXPECT_TRUE(f.t().modes().applicationKeypad());
    EXPECT_FALSE(f.t().modes().bracketedPasteMode());
    EXPECT_TRUE(f.t().modes().insertMode());
    // The flag is copied into both buffers, so insertion works the same after a screen switch.
    EXPECT_TRUE(f.t().normalBuffer().insertMode);
    EXPECT_TRUE(f.t().altBuffer().insertMode);
    EXPECT_TRUE(f.t().modes().lineFeedMode());
    // Another private marker selects neither table.
    f.feed("\x1b[>1h\x1b[>4l");
    EXPECT_FALSE(f.t().modes().applicationCursor());
    EXPECT_TRUE(f.t().modes().insertMode());
}

TEST(ModesSetReset, WraparoundAndMarginModesReachBothBuffers) {
    ModesFixture f;
    f.feed("\x1b[?7l\x1b[?69h");
    // Each buffer carries its own copy of these flags, and a change applied to the active one
    // alone would show up after a switch.
    for (Buffer* b : {&f.t().normalBuffer(), &f.t().altBuffer()}) {
        EXPECT_FALSE(b->wraparound);
        EXPECT_TRUE(b->marginMode);
    }
    f.feed("\x1b[?7h\x1b[?69l");
    for (Buffer* b : {&f.t().normalBuffer(), &f.t().altBuffer()}) {
        EXPECT_TRUE(b->wraparound);
        EXPECT_FALSE(b->marginMode);
    }
}

TEST(ModesSetReset, ReverseWraparoundNeedsAutowrap) {
    ModesFixture f;
    // Mode 45 is refused while autowrap is off, so it is sent again once autowrap is back.
    f.feed("\x1b[?7l\x1b[?45h");
    EXPECT_FALSE(f.t().modes().reverseWraparound());
    f.feed("\x1b[?7h\x1b[?45h");
    EXPECT_TRUE(f.t().modes().reverseWraparound());
    f.feed("\x1b[?7l\x1b[?45l");
    EXPECT_FALSE(f.t().modes().reverseWraparound());
}

TEST(ModesSetReset, MouseModesTellTheHostEveryTime) {
    ModesFixture f;
    // Start-up may already have told the host something, so later counts are relative to this
    // value.
    const int atStart = f.host->mouseModeChanges;
    struct Step {
        std::string bytes;
        MouseMode mode;
    };
    const std::vector<Step> steps = {
        {"\x1b[?9h", MouseMode::x10},
        {"\x1b[?1000h", MouseMode::vt200},
        {"\x1b[?1002h", MouseMode::buttonEventTracking},
        {"\x1b[?1003h", MouseMode::anyEvent},
        {"\x1b[?1000l", MouseMode::off},  // any tracking reset switches tracking off
        {"\x1b[?1000l", MouseMode::off},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        f.feed(steps[i].bytes);
        EXPECT_EQ(f.t().mouseMode(), steps[i].mode) << i;
        // Step i expects i + 1 calls beyond the start. The last step repeats a reset and still
        // counts, giving six.
        EXPECT_EQ(f.host->mouseModeChanges, atStart + static_cast<int>(i) + 1) << i;
    }
    EXPECT_TRUE(sendsModifiers(MouseMode::vt200));
    EXPECT_FALSE(sendsModifiers(MouseMode::x10));
    EXPECT_TRUE(sendsMotionEvent(MouseMode::anyEvent));
    EXPECT_FALSE(sendsMotionEvent(MouseMode::buttonEventTracking));
}

TEST(ModesSetReset, MouseEncodingsReplaceEachOtherAndResetToX10) {
    ModesFixture f;
    f.feed("\x1b[?1006h");
    EXPECT_EQ(f.t().mouseProtocol(), MouseProtocolEncoding::sgr);
    f.feed("\x1b[?1016h");
    EXPECT_EQ(f.t().mouseProtocol(), MouseProtocolEncoding::sgrPixel);
    // Resetting 1005 goes back to x10 although 1016 was the encoding in force; the reset does not
    // look at which one is active.
    f.feed("\x1b[?1005l");
    EXPECT_EQ(f.t().mouseProtocol(), MouseProtocolEncoding::x10);
    f.feed("\x1b[?1015h");
    EXPECT_EQ(f.t().mouseProtocol(), MouseProtocolEncoding::urxvt);
}

TEST(ModesSetReset, CursorVisibilityTellsTheHostOnlyOnChange) {
    ModesFixture f;
    f.feed("\x1b[?25h");
    // The cursor is visible from the start, so showing it again must stay silent.
    EXPECT_EQ(f.host->cursorShows, 0);
    f.feed("\x1b[?25l\x1b[?25l");
    EXPECT_TRUE(f.t().modes().cursorHidden());
    EXPECT_EQ(f.host->cursorHides, 1);
    f.feed("\x1b[?25h");
    EXPECT_FALSE(f.t().modes().cursorHidden());
    EXPECT_EQ(f.host->cursorShows, 1);
}

TEST(ModesSetReset, ReverseVideoRedrawsAndRecoloursOnlyOnChange) {
    ModesFixture f;
    // Empties the pending redraw range, so that what is read later comes from the mode change
    // alone.
    f.t().clearUpdateRange();
    f.feed("\x1b[?5h\x1b[?5h");
    EXPECT_TRUE(f.t().modes().reverseColors());
    EXPECT_EQ(f.host->colorChanges, (std::vector<std::optional<int>>{std::nullopt}));
    EXPECT_EQ(f.t().refreshStart(), 0);
    EXPECT_EQ(f.t().refreshEnd(), f.t().rows());
    f.feed("\x1b[?5l\x1b[?5l");
    EXPECT_FALSE(f.t().modes().reverseColors());
    EXPECT_EQ(f.host->colorChanges.size(), 2u);
}

TEST(ModesSetReset, ColumnModeNeedsPermission) {
    ModesFixture f;
    f.feed("ab\x1b[?3h");
    // Nothing has allowed column switching, so the width, the text and the host's size counter all
    // stay as they were.
    EXPECT_EQ(f.t().cols(), 20);
    EXPECT_EQ(f.screen(), "ab");
    EXPECT_EQ(f.host->sizeChanges, 0);
}

TEST(ModesSetReset, DecanmSetClearsEveryDesignation) {
    ModesFixture f;
    // Both G0 and G1 get the line-drawing set, in which q is a horizontal line.
    f.feed("\x1b(0\x1b)0q\x1b[?2h");
    EXPECT_EQ(f.t().charset(), nullptr);
    // The first q goes through G0. The shift-out byte then selects G1 for the second, so each slot
    // is tested.
    f.feed("q\x0eq");
    // The first q was drawn as a line; after DECANM both slots are ASCII.
    EXPECT_EQ(f.screen().substr(f.screen().size() - 2), "qq");
}

TEST(ModesSetReset, OriginModeLeavesTheCursorAndMarginsStayOnLeavingMarginMode) {
    ModesFixture f;
    // The cursor is placed before origin mode is set, because the check is that setting the mode
    // does not home it.
    f.feed("\x1b[3;5r\x1b[4;7H\x1b[?6h");
    EXPECT_EQ(f.cursor(), (std::pair<int, int>{3, 6}));
    f.feed("\x1b[?69h\x1b[5;10s");
    EXPECT_EQ(f.t().buffer().marginLeft(), 4);
    f.feed("\x1b[?69l");
    // Leaving margin mode keeps the stored values 4 and 9.
    EXPECT_EQ(f.t().buffer().marginLeft(), 4);
    EXPECT_EQ(f.t().buffer().marginRight(), 9);
}

TEST(ModesSetReset, FocusReportsFollowMode1004) {
    ModesFixture f;
    // No report goes out yet, but the state is remembered and is what enabling the mode then
    // sends.
    f.t().terminalLock().withLock([&] { f.t().setTerminalFocus(false); });
    EXPECT_TRUE(f.takeReplies().empty());
    f.feed("\x1b[?1004h");
    EXPECT_EQ(f.takeReplies(), "\x1b[O");  // the current state at once
    f.t().terminalLock().withLock([&] {
        f.t().setTerminalFocus(true);
        f.t().setTerminalFocus(true);
    });
    // The list is read directly to see two separate replies: a repeated focus is reported again,
    // unlike a repeated visibility state.
    EXPECT_EQ(f.host->replies, (std::vector<std::string>{"\x1b[I", "\x1b[I"}));
    f.takeReplies();
    // Switches replies to 8-bit controls, so the introducer becomes the single byte 9b.
    f.feed("\x1b G");
    f.t().terminalLock().withLock([&] { f.t().setTerminalFocus(false); });
    EXPECT_EQ(f.takeReplies(), "\x9bO");
    f.feed("\x1b[?1004l");
    f.t().terminalLock().withLock([&] { f.t().setTerminalFocus(true); });
    EXPECT_TRUE(f.takeReplies().empty());
}

TEST(ModesSetReset, VisibilityReportsOnEnableAndOnChange) {
    ModesFixture f;
    f.t().terminalLock().withLock(
        [&] { f.t().setTerminalVisibility(TerminalVisibility::notVisible); });
    EXPECT_TRUE(f.takeReplies().empty());
    f.feed("\x1b[?2033h");
    EXPECT_EQ(f.takeReplies(), "\x1b[?999;2n");
    // The first call repeats the current state and sends nothing, so just the change to
    // potentially visible is reported.
    f.t().terminalLock().withLock([&] {
        f.t().setTerminalVisibility(TerminalVisibility::notVisible);
        f.t().setTerminalVisibility(TerminalVisibility::potentiallyVisible);
    });
    EXPECT_EQ(f.takeReplies(), "\x1b[?999;1n");
    EXPECT_EQ(terminalVisibilityFromRaw(2), TerminalVisibility::notVisible);
    EXPECT_FALSE(terminalVisibilityFromRaw(3).has_value());
}

TEST(ModesSetReset, InBandSizeReportNeedsAKnownCellSize) {
    ModesFixture f(sized(80, 24));
    f.feed("\x1b[?2048h");
    // Without a cell size the report is held back, yet the mode itself counts as enabled.
    EXPECT_TRUE(f.takeReplies().empty());
    EXPECT_TRUE(f.t().modes().inBandSizeReportsEnabled());
    f.host->cellSize = CellPixelSize{8, 16};
    f.feed("\x1b[?2048l\x1b[?2048h");
    // The order is rows, columns, pixel height, pixel width: 24 rows of 16 make 384 and 80 columns
    // of 8 make 640.
    EXPECT_EQ(f.takeReplies(), "\x1b[48;24;80;384;640t");
    ASSERT_TRUE(f.t().pixelGeometry().has_value());
    EXPECT_EQ(*f.t().pixelGeometry(), (TerminalPixelGeometry{24, 80, 8, 16}));
}

TEST(ModesSetReset, SynchronizedOutputBeginsAndEndsOnce) {
    ModesFixture f;
    f.feed("\x1b[?2026h\x1b[?2026h");
    EXPECT_TRUE(f.t().synchronizedOutputActive());
    EXPECT_EQ(f.t().synchronizedOutputGeneration(), 2u);  // each begin is a new update
    // The second begin raises the generation but does not call the host, which hears only of the
    // change from off to on.
    EXPECT_EQ(f.host->synchronizedOutputChanges, (std::vector<bool>{true}));
    f.t().clearUpdateRange();
    f.feed("\x1b[?2026l\x1b[?2026l");
    EXPECT_FALSE(f.t().synchronizedOutputActive());
    EXPECT_EQ(f.host->synchronizedOutputChanges, (std::vector<bool>{true, false}));
    // Ending the update marks all rows for redraw, from 0 to the last one.
    EXPECT_EQ(f.t().refreshStart(), 0);
    EXPECT_EQ(f.t().refreshEnd(), f.t().rows() - 1);
    // A full reset ends an update a program left open.
    f.feed(
        "\x1b[?2026h\x1b"
        "c");
    EXPECT_FALSE(f.t().synchronizedOutputActive());
}

TEST(ModesSetReset, SaveAndRestorePrivateModes) {
    ModesFixture f;
    // The value is saved while the mode is off, so the restore must undo the set in between.
    f.feed("\x1b[?2004s\x1b[?2004h\x1b[?2004r");
    EXPECT_FALSE(f.t().modes().bracketedPasteMode());
    f.feed("\x1b[?2004h\x1b[?2004s\x1b[?2004l\x1b[?2004r");
    EXPECT_TRUE(f.t().modes().bracketedPasteMode());
    // Entries stay after a restore.
    f.feed("\x1b[?2004l\x1b[?2004r");
    EXPECT_TRUE(f.t().modes().bracketedPasteMode());
    // Modes outside the saved set are neither saved nor restored.
    f.feed("\x1b[?1h\x1b[?1s\x1b[?1l\x1b[?1r");
    EXPECT_FALSE(f.t().modes().applicationCursor());
    // Restoring with nothing saved applies the default, with its effects.
    f.feed("\x1b[?2026h\x1b[?2026r");
    EXPECT_FALSE(f.t().synchronizedOutputActive());
    // The default for 2026 is off, and restoring it ends the open update just as a reset would,
    // including the call to the host.
    EXPECT_EQ(f.host->synchronizedOutputChanges, (std::vector<bool>{true, false}));
    // Several modes in one sequence.
    f.feed("\x1b[?2031h\x1b[?2031;1243s\x1b[?2031l\x1b[?1243h\x1b[?2031;1243r");
    // Mode 2031 was saved on and 1243 off; both were then flipped, so each must return to its own
    // saved value.
    EXPECT_TRUE(f.t().modes().colorSchemeUpdatesEnabled());
    EXPECT_FALSE(f.t().bidiArrowKeySwap());
}

TEST(ModesSetReset, RestoreDefaultsOfTheBidiModesComeFromTheOptions) {
    TerminalOptions options = sized(20, 6);
    options.initialBidiState.boxMirroring = true;
    options.initialBidiState.autodetectDirection = false;
    options.initialBidiArrowKeySwap = true;
    ModesFixture f(options);
    // Each mode is set to the opposite of its option and none is saved, so the restore has to
    // fetch all three values from the options.
    f.feed("\x1b[?2500l\x1b[?2501h\x1b[?1243l\x1b[?2500;2501;1243r");
    EXPECT_TRUE(f.t().currentBidiState().boxMirroring);
    EXPECT_FALSE(f.t().currentBidiState().autodetectDirection);
    EXPECT_TRUE(f.t().bidiArrowKeySwap());
}

TEST(ModesSetReset, FullResetForgetsSavedModes) {
    ModesFixture f;
    f.feed(
        "\x1b[?2004h\x1b[?2004s\x1b"
        "c\x1b[?2004r");
    // The saved value was on, so had the reset kept it, the restore would have switched the mode
    // on again.
    EXPECT_FALSE(f.t().modes().bracketedPasteMode());
}

}  // namespace
}  // namespace tervix
