/*
 * Follows the private modes 47, 1047, 1048 and 1049 as they switch between the normal and the
 * alternate screen or save the cursor. The tests write text on one screen, switch, and compare the
 * visible text, the cursor and the host's counters. What separates the modes is when the alternate
 * screen is cleared and whether the cursor is saved, so several tests enter it a second time to
 * see what was left there.
 */
#include <gtest/gtest.h>

#include <string>

#include "tervix/core/tests/modes_test_host.h"

namespace tervix {
namespace {

using testing_support::ModesFixture;

TEST(ModesAlternateScreen, Mode1049SavesSwitchesClearsAndRestores) {
    ModesFixture f;
    // The bold red attribute and the cursor at row 1, column 8 give the later restore something
    // other than defaults to bring back.
    f.feed("shell\r\nprompt$ \x1b[1;31m");
    const auto cursorBefore = f.cursor();
    const Attribute attributeBefore = f.t().currentAttribute();
    const int activations = f.host->bufferActivations;

    f.feed("\x1b[?1049h");
    EXPECT_TRUE(f.t().isCurrentBufferAlternate());
    EXPECT_EQ(f.screen(), "");
    EXPECT_EQ(f.cursor(), cursorBefore);  // the alternate screen starts at the same place
    EXPECT_EQ(f.host->bufferActivations, activations + 1);

    // Attribute, cursor position and visibility are all changed here; otherwise the checks after
    // leaving would pass even if nothing were restored.
    f.feed("\x1b[0m\x1b[H\x1b[2Jeditor\x1b[5;3H\x1b[?25l");
    EXPECT_EQ(f.screen(), "editor");

    f.feed("\x1b[?1049l");
    EXPECT_FALSE(f.t().isCurrentBufferAlternate());
    EXPECT_EQ(f.screen(), "shell|prompt$");
    EXPECT_EQ(f.cursor(), cursorBefore);
    EXPECT_EQ(f.t().currentAttribute(), attributeBefore);
    EXPECT_FALSE(f.t().modes().cursorHidden());
    EXPECT_EQ(f.host->cursorShows, 1);
    EXPECT_EQ(f.host->bufferActivations, activations + 2);

    // The alternate screen was cleared on the way out.
    f.feed("\x1b[?1049h");
    EXPECT_EQ(f.screen(), "");
}

TEST(ModesAlternateScreen, Mode47KeepsTheAlternateContents) {
    ModesFixture f;
    f.feed("main\x1b[?47h\x1b[Halt");
    EXPECT_EQ(f.screen(), "alt");
    f.feed("\x1b[?47l");
    EXPECT_EQ(f.screen(), "main");
    f.feed("\x1b[?47h");
    EXPECT_EQ(f.screen(), "alt");
}

TEST(ModesAlternateScreen, Mode1047ClearsOnTheWayOut) {
    ModesFixture f;
    // The main text ends at column 4 and the alternate text at column 3, so the column checked
    // below tells which screen the cursor came from.
    f.feed("main\x1b[?1047h\x1b[Halt\x1b[?1047l");
    EXPECT_EQ(f.screen(), "main");
    // The cursor comes back from the alternate screen: no saved cursor.
    EXPECT_EQ(f.cursor(), (std::pair<int, int>{0, 3}));
    f.feed("\x1b[?1047h");
    EXPECT_EQ(f.screen(), "");
}

TEST(ModesAlternateScreen, Mode1048SavesAndRestoresTheCursorOnly) {
    ModesFixture f;
    f.feed("\x1b[3;4H\x1b[?1048h\x1b[H\x1b[?1048l");
    EXPECT_EQ(f.cursor(), (std::pair<int, int>{2, 3}));
    EXPECT_FALSE(f.t().isCurrentBufferAlternate());
}

TEST(ModesAlternateScreen, SwitchingToTheActiveScreenStillRedrawsAndShowsTheCursor) {
    ModesFixture f;
    f.feed("\x1b[?1049h\x1b[Hx\x1b[?25l");
    const int activations = f.host->bufferActivations;
    // The alternate screen is already active, so its text must survive, yet the host still gets
    // one more activation.
    f.feed("\x1b[?1047h");
    EXPECT_EQ(f.screen(), "x");
    EXPECT_FALSE(f.t().modes().cursorHidden());
    EXPECT_EQ(f.host->bufferActivations, activations + 1);
}

TEST(ModesAlternateScreen, TheAlternateScreenHasNoScrollback) {
    ModesFixture f;
    f.feed("\x1b[?1049h");
    for (int i = 0; i < 20; ++i)
        f.feed("line\r\n");
    // The ring holds exactly the visible rows, so lines scrolled off the top are not kept.
    EXPECT_EQ(f.t().buffer().lines().count(), f.t().rows());
    f.feed("\x1b[?1049l");
    EXPECT_EQ(f.t().buffer().yBase(), 0);
}

}  // namespace
}  // namespace tervix
