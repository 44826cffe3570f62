/*
 * Checks the answers to DECRQM for DEC private modes and for ANSI modes. Each table row feeds some
 * setup to a fresh terminal, throws away whatever that sent, asks for one mode and compares the
 * complete answer. The answer values are those of DECRPM: 0 not recognised, 1 set, 2 reset, 3
 * permanently set, 4 permanently reset. Two further tests cover the 8-bit reply form and sequences
 * that also end in p but ask for no mode.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tervix/core/tests/modes_test_host.h"

namespace tervix {
namespace {

using testing_support::ModesFixture;

// The value is the second number of the reply, so {7, "\x1b[?7l", 2} expects ?7;2$y once autowrap
// has been switched off.
struct ModeCase {
    int mode;
    std::string before;  // fed first
    int value;
};

std::string privateQuery(int mode) {
    return "\x1b[?" + std::to_string(mode) + "$p";
}

// Leaving out the question mark selects the ANSI set, where the same number means a different
// mode: 4 is insert mode here but a DEC mode in the private form.
std::string ansiQuery(int mode) {
    return "\x1b[" + std::to_string(mode) + "$p";
}

TEST(Decrqm, PrivateModesReportTheirState) {
    // Mode 47 tells whether the alternate screen is showing, however it was entered: after 1049 is
    // set, 47 reports 1 while 1049 itself reports 0. The list is not const because the loops below
    // add to it.
    std::vector<ModeCase> cases = {
        // Flags, at their defaults and after DECSET.
        {1, "", 2},
        {1, "\x1b[?1h", 1},
        {4, "\x1b[?4h", 1},
        {5, "", 2},
        {5, "\x1b[?5h", 1},
        {6, "\x1b[?6h", 1},
        {7, "", 1},
        {7, "\x1b[?7l", 2},
        {12, "\x1b[?12h", 1},
        {40, "\x1b[?40h", 1},
        {45, "\x1b[?45h", 1},
        {66, "\x1b[?66h", 1},
        {69, "\x1b[?69h", 1},
        {1004, "\x1b[?1004h", 1},
        {1007, "", 1},
        {1007, "\x1b[?1007l", 2},
        {25, "", 1},
        {25, "\x1b[?25l", 2},
        {3, "", 2},
        // The switch to 132 columns resets the terminal but keeps mode 40, so
        // the way back to 80 stays open; a full reset clears mode 40.
        {3, "\x1b[?40h\x1b[?3h", 1},
        {40, "\x1b[?40h\x1b[?3h", 1},
        {3, "\x1b[?40h\x1b[?3h\x1b[?3l", 2},
        {40, "\x1b[?40h\x1b[?3h\x1b[?3l", 1},
        {40, "\x1b[?40h\x1b[?3h\x1b" "c", 2},
        {3, "\x1b[?40h\x1b[?3h\x1b" "c\x1b[?3l", 1},
        {3, "\x1b[?40h\x1b[?3h\x1b" "c\x1b[?40h\x1b[?3l", 2},
        // Mouse tracking: one mode at a time.
        {9, "\x1b[?9h", 1},
        {1000, "\x1b[?9h", 2},
        {1000, "\x1b[?1000h", 1},
        {1002, "\x1b[?1002h", 1},
        {1003, "\x1b[?1003h", 1},
        {1000, "\x1b[?1000h\x1b[?1003h", 2},
        {1003, "\x1b[?1003h\x1b[?1003l", 2},
        {1005, "\x1b[?1005h", 1},
        {1006, "\x1b[?1006h", 1},
        {1015, "\x1b[?1015h", 1},
        {1016, "\x1b[?1016h", 1},
        {1006, "\x1b[?1006h\x1b[?1016h", 2},
        {47, "", 2},
        {47, "\x1b[?1049h", 1},
        {47, "\x1b[?47h", 1},
        // Modes XTSAVE covers.
        {1243, "", 2},
        {1243, "\x1b[?1243h", 1},
        {2004, "\x1b[?2004h", 1},
        {2026, "", 2},
        {2026, "\x1b[?2026h", 1},
        {2031, "\x1b[?2031h", 1},
        {2033, "\x1b[?2033h", 1},
        {2048, "\x1b[?2048h", 1},
        {2500, "", 2},
        {2500, "\x1b[?2500h", 1},
        {2501, "", 1},
        {2501, "\x1b[?2501l", 2},
        // Not answered: screen switches are not states, unknown modes.
        {1047, "\x1b[?1047h", 0},
        {1048, "", 0},
        {1049, "\x1b[?1049h", 0},
        {5522, "\x1b[?5522h", 0},
        {9999, "", 0},
    };
    // These report set on a terminal that has received no input.
    for (int mode : {2, 8, 18, 19, 95})
        cases.push_back({mode, "", 1});
    // These are recognised and start out reset, which is a different answer from the 0 of an
    // unknown mode.
    for (int mode : {13, 14, 30, 41, 1001})
        cases.push_back({mode, "", 2});
    // Value 4 tells the program that the mode is known but can't be switched on, so it need not
    // try.
    for (int mode : {10, 42, 44, 46, 67, 80, 1034, 117})
        cases.push_back({mode, "", 4});
    cases.push_back({2027, "", 3});
    // A reset request must not change a permanently set mode, so the answer is still 3 afterwards.
    cases.push_back({2027, "\x1b[?2027l", 3});

    for (const ModeCase& c : cases) {
        ModesFixture f;
        f.feed(c.before);
        // Anything the setup made the terminal send is removed here, otherwise it would stand
        // before the answer being compared.
        f.takeReplies();
        f.feed(privateQuery(c.mode));
        EXPECT_EQ(f.takeReplies(),
                  "\x1b[?" + std::to_string(c.mode) + ";" + std::to_string(c.value) + "$y")
            << "mode " << c.mode << " after " << c.before.substr(1);
    }
}

TEST(Decrqm, AnsiModesReportTheirState) {
    // Modes 8 and 12 start out set, and 8 can be reset. Modes 6, 9 and 21 are unknown and get 0,
    // unlike the permanently reset ones added below.
    std::vector<ModeCase> cases =
        {
            {4, "", 2},         {4, "\x1b[4h", 1}, {20, "", 2}, {20, "\x1b[20h", 1},
            {8, "", 1},         {8, "\x1b[8l", 2}, {2, "", 2},  {3, "", 2},
            {12, "", 1},        {6, "", 0},        {9, "", 0},  {21, "", 0},
            {4, "\x1b[?4h", 2},  // the DEC mode of the same number is another mode
        };
    // Known but fixed off: these answer 4 where an unknown number answers 0.
    for (int mode : {1, 5, 7, 10, 11, 13, 14, 15, 16, 17, 18, 19})
        cases.push_back({mode, "", 4});
    for (const ModeCase& c : cases) {
        ModesFixture f;
        f.feed(c.before);
        f.takeReplies();
        f.feed(ansiQuery(c.mode));
        EXPECT_EQ(f.takeReplies(),
                  "\x1b[" + std::to_string(c.mode) + ";" + std::to_string(c.value) + "$y")
            << "mode " << c.mode << " after " << c.before.substr(1);
    }
}

TEST(Decrqm, RepliesUseEightBitIntroducersAfterS8C1T) {
    ModesFixture f;
    // Both queries go in one feed, so a private and an ANSI reply must each use the one-byte CSI
    // and arrive in request order.
    f.feed("\x1b G\x1b[?2004$p\x1b[20$p");
    // The second literal is broken after \x9b because a hex escape takes in all hex digits that
    // follow it, and the 20 would become part of the escape.
    EXPECT_EQ(f.takeReplies(),
              "\x9b?2004;2$y\x9b"
              "20;2$y");
}

TEST(Decrqm, OtherPFormsChangeNothing) {
    ModesFixture f;
    // Cursor hidden and insert mode are both away from their defaults, so a p sequence mistaken
    // for a reset would undo them and be noticed.
    f.feed("\x1b[?25l\x1b[4h\x1b[>p\x1b[#p\x1b[p");
    EXPECT_TRUE(f.takeReplies().empty());
    EXPECT_TRUE(f.t().modes().cursorHidden());
    EXPECT_TRUE(f.t().modes().insertMode());
    // The host must not be told to show the cursor either, which would reveal a reset even if the
    // flags were put back.
    EXPECT_EQ(f.host->cursorShows, 0);
}

}  // namespace
}  // namespace tervix
