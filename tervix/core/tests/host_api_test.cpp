// The host API: viewport, selection driving and state, paste and OSC 52
// answers, input modes.
#include <gtest/gtest.h>

#include "tervix/core/output/selection_service.h"
#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

// Views the text without copying it, so the characters must outlive the span; the callers here
// pass string literals.
std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(HostApi, ScrollViewport) {
    TerminalFixture f(sized(10, 3, 100));
    for (int i = 0; i < 10; ++i)
        f.feed("line\r\n");
    auto& t = f.t();
    // Ten line feeds leave the cursor on the eleventh row. With three rows visible, 11 - 3 = 8
    // have scrolled off, so the viewport sits at row 8, the bottom.
    EXPECT_EQ(t.viewportState(), (TerminalViewportState{8, 8, false}));
    // Relative move: 8 - 1000 is clamped to row 0. Leaving the bottom turns userScrolling on.
    t.scrollViewport(-1000, false);
    EXPECT_EQ(t.viewportState().topRow, 0);
    EXPECT_TRUE(t.userScrolling);
    // Overwritten so that the check below proves that scrollViewport itself marked the screen for
    // redrawing from row 0.
    t.refreshStart = INT_MAX;
    // Absolute move; row 8 is the bottom again, which ends user scrolling.
    t.scrollViewport(8, true);
    EXPECT_FALSE(t.userScrolling);
    EXPECT_EQ(t.refreshStart, 0);

    TerminalFixture short_(sized(10, 3, 100));
    short_.t().scrollViewport(0, true);
    EXPECT_EQ(short_.t().viewportState(), (TerminalViewportState{0, 0, false}));
    EXPECT_FALSE(short_.t().userScrolling);
}

TEST(HostApi, SelectionDrivingAndState) {
    TerminalFixture f(sized(10, 3, 100));
    f.feed("hello\r\nworld");
    SelectionService selection(f.t(), true);
    // The numbers after the selection are the action, column, row and mode. A rejected call must
    // leave the selection inactive.
    EXPECT_FALSE(f.t().updateSelection(selection, 0, 0, 3, 0));  // row beyond the screen
    EXPECT_FALSE(f.t().updateSelection(selection, 0, 0, 0, 4));  // no such mode
    EXPECT_FALSE(selection.active());
    const auto inactive = f.t().selectionState(selection);
    EXPECT_FALSE(inactive.active);
    EXPECT_TRUE(inactive.spans.empty());
    EXPECT_EQ(f.t().selectionText(selection), "");

    EXPECT_TRUE(f.t().updateSelection(selection, 0, 1, 0, 0));
    // Action 0 started the selection at column 1 of row 0; action 1 extends it to column 2 of row
    // 1.
    EXPECT_TRUE(f.t().updateSelection(selection, 1, 2, 1, 0));
    const auto state = f.t().selectionState(selection);
    EXPECT_TRUE(state.active);
    // Spans are row, first column and end column, with the end exclusive: column 2 is selected, so
    // the second ends at 3. The first runs to the screen edge at 10, yet the text below has no
    // trailing blanks.
    EXPECT_EQ(state.spans, (std::vector<TerminalSelectionSpan>{{0, 1, 10}, {1, 0, 3}}));
    EXPECT_EQ(f.t().selectionText(selection), "ello\nwor");

    // Output elsewhere keeps it; output over it clears it.
    f.t().feedPreservingSelection(bytes("\x1b[3;1Hxyz"), selection);
    EXPECT_TRUE(selection.active());
    // Row 1, column 3 counts from one, so this writes to column 2 of row 0, inside the first span.
    f.t().feedPreservingSelection(bytes("\x1b[1;3HL"), selection);
    EXPECT_FALSE(selection.active());

    // Action 3 makes the selection active again, and action 2 clears it.
    EXPECT_TRUE(f.t().updateSelection(selection, 3, 0, 0, 0));
    EXPECT_TRUE(selection.active());
    EXPECT_TRUE(f.t().updateSelection(selection, 2, 0, 0, 0));
    EXPECT_FALSE(selection.active());
}

TEST(HostApi, ClipboardAnswerPasteAndInputModes) {
    TerminalFixture f;
    auto& t = f.t();
    // Held by hand until the end, as the calls below go straight to the terminal. The checks are
    // EXPECT, which do not return early, so the unlock is reached.
    t.terminalLock.lock();
    t.completeClipboardRead("c", bytes("hello"));
    EXPECT_EQ(f.host->replies.back(), "\x1b]52;c;aGVsbG8=\x1b\\");
    t.feed("\x1b G");  // S8C1T
    t.completeClipboardRead("p", bytes(""));
    // With 8-bit controls the reply opens with the single byte 9D and closes with 9C, and an empty
    // clipboard is still answered. The literal is split because the hex escape would otherwise
    // swallow the digits 52.
    EXPECT_EQ(f.host->replies.back(), "\x9d" "52;p;\x9c");
    t.feed("\x1b F");  // S7C1T

    EXPECT_TRUE(t.sendHostTextPaste("a\tb", false));
    EXPECT_FALSE(t.sendHostTextPaste("rm -rf x\n", false));  // runs by itself: refused
    t.feed("\x1b[?2004h\x1b[?1h\x1b=");
    // A line break is accepted now that bracketed paste is on, since the markers keep the program
    // from taking it as typed Enter.
    EXPECT_TRUE(t.sendHostTextPaste("two\nlines", false));
    EXPECT_EQ(f.host->replies.back(), "\x1b[200~two\nlines\x1b[201~");
    EXPECT_EQ(t.hostInputModes(), 1u | 2u | 4u);
    t.feed("\x1b[>1u");
    // The kitty keyboard flags start at bit 8, so flag 1 adds 1 << 8 to the three mode bits.
    EXPECT_EQ(t.hostInputModes(), 1u | 2u | 4u | (1u << 8));
    t.terminalLock.unlock();
}

}  // namespace
}  // namespace tervix
