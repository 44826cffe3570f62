/*
 * Drives a TerminalRenderOwner through OwnerFixture: bytes with escape sequences go in through the
 * owner, and the effects are read from the terminal, the timer queue, the host's replies or the
 * owner's own queries. Attaching is the turning point in many tests, which check what the owner
 * answers without a session and what it carries over once it has one. Time moves only when a test
 * advances the manual queue.
 */
#include "tervix/core/frame/terminal_render_owner.h"

#include <gtest/gtest.h>

#include "tervix/core/frame/tests/frame_test_support.h"

namespace tervix {
namespace {

using testing_support::bytesOf;
using testing_support::ManualTimerQueue;
using testing_support::OwnerFixture;
using testing_support::sized;

// A timer queue that records, for every arm and cancel, whether the
// terminal lock was held by the calling thread.
class LockCheckingTimerQueue final : public TimerQueue {
  public:
    ManualTimerQueue inner;
    // Null until the test sets it, because the fixture builds the terminal after it has received
    // this queue; until then no call is counted as locked.
    const Terminal* terminal = nullptr;
    int schedules = 0;
    int cancels = 0;
    int callsUnderLock = 0;

    TimePoint now() const override { return inner.now(); }
    TimerId schedule(TimePoint deadline, Work work) override {
        ++schedules;
        note();
        return inner.schedule(deadline, std::move(work));
    }
    void cancel(TimerId id) override {
        ++cancels;
        note();
        inner.cancel(id);
    }

  private:
    // Runs on the thread that arms or cancels, which is what makes the question about the current
    // thread meaningful.
    void note() {
        if (terminal && terminal->terminalLock().isHeldByCurrentThread()) ++callsUnderLock;
    }
};

TEST(TerminalRenderOwner, FeedBeforeAttachParsesNothing) {
    OwnerFixture f;
    EXPECT_EQ(f.feed("hello"), std::nullopt);
    EXPECT_EQ(f.terminal->rowText(0), "");
    EXPECT_EQ(f.owner.dimensions(), (TerminalDimensions{0, 0}));
    // No session means no frame, although the terminal itself exists and supplies the view size.
    EXPECT_FALSE(f.frame());

    f.attach();
    EXPECT_EQ(f.feed("hello"), false);
    // The row reads "hello" once, so the bytes fed before attaching were dropped, not kept for
    // later.
    EXPECT_EQ(f.terminal->rowText(0), "hello");
    // Private mode 2026 is synchronized output; the result gives its state at the end of the feed.
    EXPECT_EQ(f.feed("\x1b[?2026h"), true);
    EXPECT_EQ(f.feed("\x1b[?2026l"), false);
    EXPECT_EQ(f.owner.dimensions(), (TerminalDimensions{20, 5}));
}

TEST(TerminalRenderOwner, WatchdogIsUpdatedOncePerFeedWithTheLastStateAfterUnlocking) {
    auto timers = std::make_shared<LockCheckingTimerQueue>();
    OwnerFixture f(sized(20, 5), nullptr, timers);
    // Must be set before the first feed, or calls made under the lock would go uncounted.
    timers->terminal = f.terminal.get();
    f.attach();

    // Begun and ended in one feed: the watchdog only hears "inactive".
    f.feed("\x1b[?2026hframe\x1b[?2026l");
    EXPECT_EQ(timers->schedules, 0);

    // Ended and begun again: one arm for the newest update.
    f.feed("\x1b[?2026h\x1b[?2026l\x1b[?2026h");
    // Three changes in one feed collapse into the last one. Arming per change would make two
    // schedules here.
    EXPECT_EQ(timers->schedules, 1);
    EXPECT_EQ(timers->callsUnderLock, 0);
    EXPECT_TRUE(f.terminal->synchronizedOutputActive());

    // The armed timeout ends the update after its 1 s.
    timers->inner.advance(std::chrono::milliseconds(999));
    // One millisecond before the deadline the update must still be running, which pins the timeout
    // from both sides.
    EXPECT_TRUE(f.terminal->synchronizedOutputActive());
    timers->inner.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(f.terminal->synchronizedOutputActive());

    f.feed("\x1b[?2026h");
    f.feed("\x1b[?2026l");
    // The counters run over the whole test: this is the second arm, and the single cancel is
    // expected from ending the update before its timeout.
    EXPECT_EQ(timers->schedules, 2);
    EXPECT_EQ(timers->cancels, 1);
    EXPECT_EQ(timers->callsUnderLock, 0);
}

TEST(TerminalRenderOwner, ReattachingAnotherTerminalDropsThePendingWatchdogUpdate) {
    OwnerFixture f;
    f.attach();
    // A state the old terminal recorded waits in the pending box.
    auto handler = f.owner.synchronizedOutputWatchdogHandler();
    // Calls the handler directly, as a terminal would, and feeds nothing, so the state stays
    // recorded without being acted on.
    handler(true, 99);
    auto other = std::make_shared<ViewTerminal>(f.host, sized(20, 5), handler, nullptr);
    f.owner.attach(other, std::make_shared<SelectionService>(*other, true),
                   std::make_shared<SearchService>(*other));
    // A feed is the point at which a pending state is passed to the watchdog. Without it the queue
    // would be empty whether or not the state had been dropped.
    f.owner.feed(bytesOf("x"));
    // Nothing was armed for generation 99 of the old terminal.
    EXPECT_EQ(f.timers->pendingCount(), 0u);
}

TEST(TerminalRenderOwner, FeedClearsASelectionWhoseCellsChangeAndKeepsOthers) {
    OwnerFixture f;
    f.attach();
    f.feed("first\r\nsecond\r\n");
    // Covers the five cells of "first" on row 0. The selection is set under the terminal lock, as
    // it is shared with the feed.
    f.terminal->terminalLock().withLock([&] { f.selection->setSelection({0, 0}, {5, 0}); });
    ASSERT_TRUE(f.selection->active());

    f.feed("third");  // row 2
    EXPECT_TRUE(f.selection->active());
    // Moves the cursor to the top left and overwrites the selected cells.
    f.feed("\x1b[1;1HFIRST");
    EXPECT_FALSE(f.selection->active());
}

TEST(TerminalRenderOwner, SettingsClampAndMarkTheScreen) {
    OwnerFixture f;
    f.attach();
    // Zero and negative counts both become 1, since a paragraph has at least one row.
    for (const int rows : {0, -5}) {
        f.owner.setMaximumBidiParagraphRows(rows);
        EXPECT_EQ(f.terminal->options().maximumBidiParagraphRows, 1);
    }
    f.owner.setMaximumBidiParagraphRows(40);
    EXPECT_EQ(f.terminal->options().maximumBidiParagraphRows, 40);

    // Empties the range so that what is read below comes from the palette change alone.
    f.terminal->clearUpdateRange();
    // Entry 200 lies beyond the 16 base colours, in the part of the palette that the strategy
    // computes.
    const Color before = f.terminal->ansiColors()[200];
    f.owner.setAnsi256PaletteStrategy(Ansi256PaletteStrategy::xterm);
    EXPECT_EQ(f.owner.ansi256PaletteStrategy(), Ansi256PaletteStrategy::xterm);
    EXPECT_NE(f.terminal->ansiColors()[200], before);
    // New colours affect cells whose text did not change, so the range has to span all five rows.
    EXPECT_EQ(f.terminal->refreshStart(), 0);
    EXPECT_EQ(f.terminal->refreshEnd(), 5);
}

TEST(TerminalRenderOwner, VisibilityPublishedBeforeAttachReachesTheTerminal) {
    OwnerFixture f;
    // Goes to the terminal directly, because the owner would drop the bytes before attach().
    f.terminal->feedWithLock(bytesOf("\x1b[?2033h"));  // visibility reports on
    // Discards any answer to switching the reports on, so the count below covers only the
    // visibility change.
    f.host->replies.clear();
    f.owner.setTerminalVisibility(TerminalVisibility::notVisible);
    EXPECT_EQ(f.terminal->reportedVisibility(), TerminalVisibility::potentiallyVisible);
    // Attaching hands over the visibility the owner was given earlier, which produces the one
    // report.
    f.attach();
    EXPECT_EQ(f.terminal->reportedVisibility(), TerminalVisibility::notVisible);
    ASSERT_EQ(f.host->replies.size(), 1u);
    EXPECT_EQ(f.host->replies[0], "\x1b[?999;2n");
    // Repeating the same value sends nothing more.
    f.owner.setTerminalVisibility(TerminalVisibility::notVisible);
    EXPECT_EQ(f.host->replies.size(), 1u);
}

TEST(TerminalRenderOwner, QueriesReadTheVisibleRows) {
    OwnerFixture f(sized(6, 3));
    EXPECT_TRUE(f.owner.visibleRowsText(0, 3).empty());
    const TerminalViewStateSnapshot empty = f.owner.stateSnapshot();
    EXPECT_EQ(empty.cursorStyle, CursorStyle::blinkBlock);
    EXPECT_EQ(empty.ansi256PaletteStrategy, Ansi256PaletteStrategy::base16Lab);
    EXPECT_TRUE(empty.visibleRows.empty());

    f.attach();
    // Column 3 is 1-based, so b lands at index 2 and leaves a blank after a. The second row holds
    // a double-width character and z, then bracketed paste is switched on.
    f.feed("a\x1b[3Gb\r\n\xe7\x95\x8cz\x1b[?2004h");
    // The range is cut to the screen and its end is exclusive: -4 to 2 yields rows 0 and 1.
    EXPECT_EQ(f.owner.visibleRowsText(-4, 2), (std::vector<std::string>{"a b", "\xe7\x95\x8cz"}));
    EXPECT_TRUE(f.owner.visibleRowsText(3, 9).empty());

    const TerminalViewStateSnapshot state = f.owner.stateSnapshot();
    EXPECT_EQ(state.dimensions, (TerminalDimensions{6, 3}));
    // The wide character takes columns 0 and 1 and z takes column 2.
    EXPECT_EQ(state.cursorX, 3);
    EXPECT_EQ(state.cursorY, 1);
    EXPECT_TRUE(state.bracketedPasteMode);
    ASSERT_EQ(state.visibleRows.size(), 3u);
    // A wide character has width 2 in its first cell and 0 in the cell it also covers; blanks
    // count as 1.
    EXPECT_EQ(state.visibleRows[1].cellWidths, (std::vector<int>{2, 0, 1, 1, 1, 1}));
}

TEST(TerminalRenderOwner, SemanticPromptRowSearchesAwayFromTheViewport) {
    OwnerFixture f(sized(10, 3, 50));
    EXPECT_EQ(f.owner.semanticPromptRow(true), std::nullopt);
    f.attach();
    f.feed("\x1b]133;A\x07$ one\r\nout\r\n\x1b]133;A\x07$ two\r\nout\r\nout\r\nout\r\nout");
    Buffer& buffer = f.terminal->buffer();
    const int last = buffer.lines().count() - 1;
    ASSERT_GT(buffer.yDisp(), 2);
    EXPECT_EQ(f.owner.semanticPromptRow(true), 2);
    EXPECT_EQ(f.owner.semanticPromptRow(false), std::nullopt);

    f.terminal->scrollViewport(0, true);
    EXPECT_EQ(f.owner.semanticPromptRow(true), std::nullopt);
    EXPECT_EQ(f.owner.semanticPromptRow(false), 2);

    // Places the top of the view on the last line, which leaves nothing below to search.
    f.terminal->terminalLock().withLock([&] { buffer.setYDisp(last); });
    EXPECT_EQ(f.owner.semanticPromptRow(false), std::nullopt);

    // On the alternate screen the prompts of the normal buffer are not found.
    f.feed("\x1b[?1049h");
    EXPECT_EQ(f.owner.semanticPromptRow(true), std::nullopt);
    EXPECT_EQ(f.owner.semanticPromptRow(false), std::nullopt);
}

TEST(TerminalRenderOwner, UserInputMarksAnArmedPromptSubmitted) {
    OwnerFixture f;
    f.owner.registerUserInput(bytesOf("ls\r"));  // no session: nothing
    f.attach();
    // The OSC 133 marks A and B enclose the prompt; after B the terminal expects a command, which
    // is the armed state.
    f.feed("\x1b]133;A\x07$ \x1b]133;B\x07");
    f.owner.registerUserInput(bytesOf("ls"));
    // Copies the state out under the lock so that it can be compared later without it. Text
    // without a carriage return must leave it armed.
    const auto before = f.terminal->terminalLock().withLock([&] { return f.terminal->buffer().semanticInput; });
    f.owner.registerUserInput(bytesOf("\r"));
    const auto after = f.terminal->terminalLock().withLock([&] { return f.terminal->buffer().semanticInput; });
    EXPECT_EQ(before, SemanticInputState::armed);
    EXPECT_EQ(after, SemanticInputState::submitted);
}

}  // namespace
}  // namespace tervix
