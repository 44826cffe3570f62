#include <gtest/gtest.h>

#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

TEST(TerminalReset, FullResetReturnsToTheInitialState) {
    TerminalFixture f(sized(20, 6, 50));
    Terminal& t = f.t();
    f.feed("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh");
    f.feed("\x1b[2;4r\x1b[?6h\x1b[?7l\x1b[4h\x1b[20h\x1b G\x1b(0\x1b[?69h\x1b[3;5s\x1b[3g");
    ASSERT_GT(t.buffer().yBase(), 0);
    const int bufferActivations = f.host->bufferActivations;
    f.feed(
        "\x1b"
        "c");
    EXPECT_EQ(f.screen(), "");
    EXPECT_EQ(f.allLines(), "|||||");
    EXPECT_EQ(f.cursor(), std::make_pair(0, 0));
    EXPECT_EQ(t.buffer().yBase(), 0);
    EXPECT_EQ(t.buffer().scrollTop(), 0);
    EXPECT_EQ(t.buffer().scrollBottom(), 5);
    EXPECT_EQ(t.buffer().marginLeft(), 0);
    EXPECT_EQ(t.buffer().marginRight(), 19);
    EXPECT_FALSE(t.modes().originMode());
    EXPECT_FALSE(t.modes().marginMode());
    EXPECT_TRUE(t.modes().wraparound());
    EXPECT_FALSE(t.modes().insertMode());
    EXPECT_FALSE(t.modes().lineFeedMode());
    EXPECT_FALSE(t.modes().send8bit());
    EXPECT_EQ(t.charset(), nullptr);
    EXPECT_TRUE(t.buffer().tabStops[8]);
    EXPECT_EQ(f.host->bufferActivations, bufferActivations + 1);
    // The terminal works normally afterwards, and the rest of the chunk
    // after ESC c is parsed from the reset state.
    f.feed(
        "\x1b[31;1Hx\x1b"
        "cafter");
    EXPECT_EQ(f.screen(), "after");
}

TEST(TerminalReset, FullResetKeepsCursorVisibilityAndSize) {
    for (bool hidden : {false, true}) {
        TerminalFixture f(sized(30, 8));
        f.t().terminalLock().withLock([&] { hidden ? f.t().hideCursor() : f.t().showCursor(); });
        f.feed(
            "\x1b"
            "c");
        EXPECT_EQ(f.t().modes().cursorHidden(), hidden);
        EXPECT_EQ(f.t().cols(), 30);
        EXPECT_EQ(f.t().rows(), 8);
    }
}

TEST(TerminalReset, CharacterSetLevels) {
    TerminalFixture f;
    Terminal& t = f.t();
    const CharSet* graphics = CharSets::forDesignation('0');
    t.setgCharset(2, graphics);
    t.setgLevel(2);
    EXPECT_EQ(t.charset(), graphics);
    t.setgLevel(7);
    EXPECT_EQ(t.charset(), nullptr);
    t.setgCharset(7, graphics);  // ignored
    t.setgLevel(0);
    EXPECT_EQ(t.charset(), nullptr);
    f.feed("\x1b*0\x1bnq");  // G2 designated, LS2
    EXPECT_EQ(f.screen(), "\xe2\x94\x80");
}

}  // namespace
}  // namespace tervix
