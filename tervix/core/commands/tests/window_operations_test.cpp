// XTWINOPS: window actions handed to the host, size reports answered by the
// host or by the terminal, the title stacks, and the xterm title modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tervix/core/commands/tests/osc_test_host.h"

namespace tervix {
namespace {

using testing_support::OscHost;
using Kind = WindowManipulationCommand::Kind;
using Command = WindowManipulationCommand;
using Lines = std::vector<std::string>;

// Each case runs on a fresh host, so the one command expected is the only one that host has seen.
TEST(WindowOperationsTest, ActionsGoToTheHostWithTheirNumbers) {
    struct Case {
        std::string params;
        Command command;
    };
    // The wire order is not always the order of the command's numbers: 3 sends x before y, while 4
    // and 8 send the height or rows first. So "4;300;400" becomes a width of 400 and a height of
    // 300, and "8;24;100" becomes 100 columns by 24 rows.
    const std::vector<Case> cases = {
        {"1", Command::of(Kind::deiconifyWindow)},
        {"2", Command::of(Kind::iconifyWindow)},
        {"3;10;20", Command::moveWindowTo(10, 20)},
        {"4;300;400", Command::resizeWindowTo(400, 300)},
        {"5", Command::of(Kind::bringToFront)},
        {"6", Command::of(Kind::sendToBack)},
        {"7", Command::of(Kind::refreshWindow)},
        {"8;24;100", Command::resizeTerminal(100, 24)},
        {"9;0", Command::of(Kind::restoreMaximizedWindow)},
        {"9;1", Command::of(Kind::maximizeWindow)},
        {"9;2", Command::of(Kind::maximizeWindowVertically)},
        {"9;3", Command::of(Kind::maximizeWindowHorizontally)},
        {"10;0", Command::of(Kind::undoFullScreen)},
        {"10;1", Command::of(Kind::switchToFullScreen)},
        {"10;2", Command::of(Kind::toggleFullScreen)},
    };
    for (const Case& c : cases) {
        OscHost h;
        // The host is primed with an answer for this very kind; without it the empty reply list
        // below would prove nothing about actions.
        h.host->windowAnswers[c.command.kind] = "ignored";
        h.feed("\x1b[" + c.params + "t");
        EXPECT_EQ(h.host->windowCommands, (std::vector<Command>{c.command})) << c.params;
        EXPECT_EQ(h.takeReplies(), Lines{}) << "an action's answer is not sent: " << c.params;
    }
}

// A known first number is not enough: a missing number ("3;1"), an extra one ("1;0") or a selector
// outside the accepted values ("9;4", "14;0") makes the whole request unhandled.
TEST(WindowOperationsTest, ParametersMustMatchExactly) {
    for (const std::string params : {"", "22", "14;0", "11", "13", "24", "9;4", "10;3", "3;1",
                                     "1;0", "4;1;2;3", "22;3", "23;0;1"}) {
        OscHost h;
        // The unhandled request is reported on standard output, so the log must not be silent for
        // the capture to see it.
        h.t().setSilentLog(false);
        h.t().setTitle("kept");
        ::testing::internal::CaptureStdout();
        h.feed("\x1b[" + params + "t\x1b[23;0t");
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(h.host->windowCommands, std::vector<Command>{}) << params;
        EXPECT_EQ(h.takeReplies(), Lines{}) << params;
        EXPECT_EQ(h.t().terminalTitle(), "kept") << "nothing was pushed: " << params;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test that ignores the rest of the message.
        EXPECT_EQ(out.rfind("Unhandled Window command: [", 0), 0u) << params << ": " << out;
    }
}

// Pixel replies carry the height first: 24 rows of 16 give 384, and 80 columns of 10 give 800.
// With no other source of sizes, the screen reports (15 and 19) match the text area reports (14
// and 18).
TEST(WindowOperationsTest, SizeReportsComposedByTheTerminal) {
    struct Case {
        std::string params;
        std::string reply;
    };
    // 80 x 24, no pixel geometry, a host without a cell size: 10 x 16 cells.
    const std::vector<Case> cases = {
        {"14", "\x1b[4;384;800t"}, {"14;2", "\x1b[4;384;800t"}, {"15", "\x1b[5;384;800t"},
        {"16", "\x1b[6;16;10t"},   {"18", "\x1b[8;24;80t"},     {"19", "\x1b[9;24;80t"},
        {"20", "\x1b]L\x1b\\"},    {"21", "\x1b]l\x1b\\"},
    };
    for (const Case& c : cases) {
        OscHost h;
        // A title is set so that the bare replies to 20 and 21 show that its text is withheld from
        // the program.
        h.t().setTitle("secret");
        h.feed("\x1b[" + c.params + "t");
        EXPECT_EQ(h.takeReplies(), Lines{c.reply}) << c.params;
    }

    OscHost eightBit;
    // ESC space G switches replies to 8-bit controls, so CSI, OSC and ST each come back as one
    // byte: 9b, 9d and 9c.
    eightBit.feed("\x1b G\x1b[18t\x1b[21t");
    // The literal is split because a hex escape takes in every hex digit after it, and "8" would
    // become part of it.
    EXPECT_EQ(eightBit.takeReplies(), (Lines{"\x9b"
                                             "8;24;80t",
                                             "\x9dl\x9c"}));
}

// The host's 9 x 18 cell gives 24 * 18 = 432 by 80 * 9 = 720 until the terminal gets a geometry of
// its own.
TEST(WindowOperationsTest, CellSizeComesFromGeometryThenHostThenDefault) {
    OscHost h;
    h.host->cellSize = CellPixelSize{9, 18};
    h.feed("\x1b[16t\x1b[14t\x1b[15t");
    EXPECT_EQ(h.takeReplies(), (Lines{"\x1b[6;18;9t", "\x1b[4;432;720t", "\x1b[5;432;720t"}));

    // From here the 7 x 14 geometry wins for the cell and the text area (24 * 14 = 336, 80 * 7 =
    // 560), while report 15 keeps the host's cell and stays at 432 by 720.
    h.t().terminalLock().withLock([&] { h.t().resize(80, 24, CellPixelSize{7, 14}); });
    h.feed("\x1b[16t\x1b[14t\x1b[15t");
    EXPECT_EQ(h.takeReplies(), (Lines{"\x1b[6;14;7t", "\x1b[4;336;560t", "\x1b[5;432;720t"}))
        << "the screen-size report ignores the geometry";
}

TEST(WindowOperationsTest, HostAnswersReplaceTheTerminalsReplies) {
    OscHost h;
    h.host->windowAnswers[Kind::reportTextAreaCharacters] = "custom";
    // 14;2 has a kind of its own, so this empty answer leaves the plain 14 to the terminal.
    h.host->windowAnswers[Kind::reportTerminalWindowPixelDimension] = "";
    h.feed("\x1b[18t\x1b[19t\x1b[14;2t\x1b[14t");
    EXPECT_EQ(h.takeReplies(), (Lines{"custom", "\x1b[9;24;80t", "", "\x1b[4;384;800t"}))
        << "an empty answer is still the host's answer";
    // The host is asked about each of the four, in order, including the two for which it has no
    // answer.
    EXPECT_EQ(h.host->windowCommands,
              (std::vector<Command>{Command::of(Kind::reportTextAreaCharacters),
                                    Command::of(Kind::reportScreenSizeCharacters),
                                    Command::of(Kind::reportTerminalWindowPixelDimension),
                                    Command::of(Kind::reportTextAreaPixelDimension)}));

    h.feed("\x1b[20t");
    EXPECT_EQ(h.host->windowCommands.size(), 4u) << "title reports do not ask the host";
}

TEST(WindowOperationsTest, TitleStacks) {
    OscHost h;
    // 22;0 saves both the title and the icon title; the second pair then overwrites them, so a
    // restore is visible.
    h.feed("\x1b]2;first\x07\x1b]1;icon1\x07\x1b[22;0t\x1b]2;second\x07\x1b]1;icon2\x07");
    h.takeCalls();
    // One pop with selector 0 restores both, the title first, and tells the host about each.
    h.feed("\x1b[23;0t");
    EXPECT_EQ(h.takeCalls(), (Lines{"title first", "icon icon1"}));
    EXPECT_EQ(h.t().terminalTitle(), "first");
    EXPECT_EQ(h.t().iconTitle(), "icon1");

    // The pop above took the only entry of each stack, so all three selector forms now find
    // nothing.
    h.feed("\x1b[23;2t\x1b[23;1t\x1b[23;0;0t");
    EXPECT_EQ(h.takeCalls(), Lines{}) << "empty stacks change nothing";

    // Selector 2 saves only the title ("first") and selector 1 only the icon title ("icon1"). They
    // are popped in the other order below to show that the stacks are independent.
    h.feed("\x1b[22;2t\x1b]2;x\x07\x1b[22;1t\x1b]1;y\x07");
    h.takeCalls();
    h.feed("\x1b[23;1t");
    EXPECT_EQ(h.takeCalls(), (Lines{"icon icon1"}));
    h.feed("\x1b[23;2t");
    EXPECT_EQ(h.takeCalls(), (Lines{"title first"}));

    // A third parameter of 0 is accepted and acts like the two-number form.
    h.feed("\x1b[22;0;0t\x1b]2;z\x07\x1b[23;0;0t");
    EXPECT_EQ(h.t().terminalTitle(), "first");
}

TEST(WindowOperationsTest, TitleStacksKeepTheNewestTen) {
    OscHost h;
    // Fifteen pushes, t0 to t14, overflow the stack, which drops its oldest entries, t0 to t4.
    for (int i = 0; i < 15; ++i)
        h.feed("\x1b]2;t" + std::to_string(i) + "\x07\x1b[22;2t");
    EXPECT_EQ(h.t().terminalTitleStack().size(), Terminal::kTitleStackLimit);
    h.takeCalls();
    // Two more pops than there are entries: the last two must not produce a call.
    for (int i = 0; i < 12; ++i)
        h.feed("\x1b[23;2t");
    Lines expected;
    // The first pop sets t14 again although it is already the title, and the host is still told.
    for (int i = 14; i >= 5; --i)
        expected.push_back("title t" + std::to_string(i));
    EXPECT_EQ(h.takeCalls(), expected);
}

// The title itself still changes without a host, but the stacks do not work: a working push and
// pop would have brought back "a", and a push alone would have left an entry.
TEST(WindowOperationsTest, WithoutAHostNothingHappens) {
    auto options = testing_support::sized(80, 24);
    Terminal t(std::weak_ptr<TerminalDelegate>(), options);
    t.terminalLock().withLock([&] { t.feed("\x1b]2;a\x07\x1b[22;0t\x1b]2;b\x07\x1b[23;0t"); });
    EXPECT_EQ(t.terminalTitle(), "b");
    EXPECT_TRUE(t.terminalTitleStack().empty());
}

TEST(WindowOperationsTest, TitleModes) {
    OscHost h;
    Terminal& t = h.t();
    // Packs the four modes into one string: capitals for hex and small letters for UTF-8, S for
    // setting and Q for querying, "-" for off.
    const auto modes = [&] {
        return std::string(t.xtermTitleSetHex() ? "S" : "-") +
               (t.xtermTitleQueryHex() ? "Q" : "-") + (t.xtermTitleSetUtf() ? "s" : "-") +
               (t.xtermTitleQueryUtf() ? "q" : "-");
    };
    // With no parameter the sequence acts as if given 0, which turns on setting in hex.
    h.feed("\x1b[>t");
    EXPECT_EQ(modes(), "S---");
    // Several modes can be set at once, they add to those already on, and the unknown 7 is skipped
    // without spoiling the rest.
    h.feed("\x1b[>1;2;3;7t");
    EXPECT_EQ(modes(), "SQsq");
    // The capital T clears just the listed modes, here 0 and 2, and leaves the two query modes on.
    h.feed("\x1b[>0;2T");
    EXPECT_EQ(modes(), "-Q-q");
    h.feed("\x1b[?5T\x1b[=1t");
    EXPECT_EQ(modes(), "-Q-q") << "other intermediates do nothing";
    // ESC c, the full reset, clears the modes. The literal is split because "c" is a hex digit.
    h.feed(
        "\x1b"
        "c");
    EXPECT_EQ(modes(), "----");
    EXPECT_EQ(h.takeReplies(), Lines{});
}

}  // namespace
}  // namespace tervix
