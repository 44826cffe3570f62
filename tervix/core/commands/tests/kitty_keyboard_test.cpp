/*
 * Exercises the kitty keyboard flag commands, whose final byte is u, through the replies the
 * terminal sends. Escape bytes go in through the fixture, the push, pop and set commands change
 * the current flags and a stack of earlier ones, and query() reads the result back as text. The
 * later cases cover the stack's depth limit, the separate state of the two screens, and sequences
 * that share the final byte but must leave the flags alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tervix/core/tests/modes_test_host.h"

namespace tervix {
namespace {

using testing_support::ModesFixture;

// Replies still waiting are dropped first, so the returned text is the answer to this query alone.
std::string query(ModesFixture& f) {
    f.takeReplies();
    f.feed("\x1b[?u");
    return f.takeReplies();
}

TEST(KittyKeyboard, PushPopSetAndQueryTable) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string reply;
    };
    // A push saves the current flags before replacing them, so after pushes of 1, 2 and 4 the
    // stack is 0, 1, 2 and popping two gives 1. Set mode 2 is a bitwise or (8 with 3 gives 11) and
    // mode 3 clears bits (15 without 3 gives 12).
    const std::vector<Case> cases = {
        {"starts empty", "", "\x1b[?0u"},
        {"push", "\x1b[>31u", "\x1b[?31u"},
        {"only five bits enter", "\x1b[>63u", "\x1b[?31u"},
        {"push without a value pushes 0", "\x1b[>5u\x1b[>u", "\x1b[?0u"},
        {"pop returns the previous flags", "\x1b[>1u\x1b[>2u\x1b[<u", "\x1b[?1u"},
        {"pop 0 pops one", "\x1b[>1u\x1b[>2u\x1b[<0u", "\x1b[?1u"},
        {"pop two", "\x1b[>1u\x1b[>2u\x1b[>4u\x1b[<2u", "\x1b[?1u"},
        {"popping more than the stack clears", "\x1b[>1u\x1b[>2u\x1b[<5u", "\x1b[?0u"},
        {"popping an empty stack clears", "\x1b[=7u\x1b[<u", "\x1b[?0u"},
        {"set replaces", "\x1b[>1u\x1b[=6u", "\x1b[?6u"},
        {"set mode 1 replaces", "\x1b[>1u\x1b[=6;1u", "\x1b[?6u"},
        {"set mode 2 adds", "\x1b[>8u\x1b[=3;2u", "\x1b[?11u"},
        {"set mode 3 removes", "\x1b[>15u\x1b[=3;3u", "\x1b[?12u"},
        {"set mode 4 changes nothing", "\x1b[>15u\x1b[=3;4u", "\x1b[?15u"},
        {"set mode 0 changes nothing", "\x1b[>15u\x1b[=3;0u", "\x1b[?15u"},
        {"set masks too", "\x1b[=255u", "\x1b[?31u"},
        {"set leaves the stack", "\x1b[>1u\x1b[=4u\x1b[<u", "\x1b[?0u"},
        {"8-bit reply", "\x1b G\x1b[>3u", "\x9b?3u"},
    };
    for (const Case& c : cases) {
        ModesFixture f;
        f.feed(c.bytes);
        EXPECT_EQ(query(f), c.reply) << c.name;
    }
}

TEST(KittyKeyboard, TheSeventeenthPushDropsTheOldestEntry) {
    ModesFixture f;
    for (int i = 1; i <= 17; ++i)
        f.feed("\x1b[>" + std::to_string(i) + "u");
    EXPECT_EQ(query(f), "\x1b[?17u");
    // Sixteen entries: 1 ... 16; the start value 0 is gone.
    std::vector<std::string> popped;
    for (int i = 0; i < 17; ++i) {
        f.feed("\x1b[<u");
        popped.push_back(query(f));
    }
    EXPECT_EQ(popped.front(), "\x1b[?16u");
    EXPECT_EQ(popped[15], "\x1b[?1u");
    EXPECT_EQ(popped[16], "\x1b[?0u");  // nothing left to pop: cleared
}

TEST(KittyKeyboard, EachScreenHasItsOwnFlags) {
    ModesFixture f;
    f.feed("\x1b[>1u\x1b[?1049h");
    EXPECT_EQ(query(f), "\x1b[?0u");
    // 24 is 8 plus 16, the two flags expected below.
    f.feed("\x1b[>8u\x1b[>24u");
    EXPECT_EQ(f.t().keyboardEnhancementFlags(),
              KittyKeyboardFlags::reportAllKeys | KittyKeyboardFlags::reportText);
    f.feed("\x1b[?1049l");
    EXPECT_EQ(query(f), "\x1b[?1u");
    EXPECT_EQ(f.t().keyboardEnhancementFlags(), KittyKeyboardFlags::disambiguate);
    // The pop finds 8 under 24, so the alternate stack outlives a switch that clears that screen's
    // text.
    f.feed("\x1b[?1049h\x1b[<u");
    EXPECT_EQ(query(f), "\x1b[?8u");
    // A full reset clears both.
    f.feed(
        "\x1b"
        "c");
    EXPECT_EQ(query(f), "\x1b[?0u");
    f.feed("\x1b[?1049h");
    EXPECT_EQ(query(f), "\x1b[?0u");
}

TEST(KittyKeyboard, OtherUFormsKeepTheirMeaning) {
    ModesFixture f;
    f.feed("\x1b[3;4H\x1b[s\x1b[H\x1b[u");  // SCOSC / SCORC
    EXPECT_EQ(f.cursor(), (std::pair<int, int>{2, 3}));
    f.feed("\x1b[H\x1b[$u\x1b[ u\x1b[>?u");
    EXPECT_EQ(f.cursor(), (std::pair<int, int>{0, 0}));
    EXPECT_TRUE(f.takeReplies().empty());
    EXPECT_EQ(query(f), "\x1b[?0u");
}

}  // namespace
}  // namespace tervix
