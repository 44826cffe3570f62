#include "daemon/terminals/output_pacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

namespace pty {
namespace {

using namespace std::chrono_literals;
using Clock = OutputPacer::Clock;

TEST(OutputPacer, ASmallChunkAfterAWaitWakesAtOnceALargerOneOrOneReadOnDoesNot) {
    struct Case {
        std::size_t bytes;
        bool after_wait;
        bool wakes;
    };
    const Case cases[] = {
        {1, true, true},       // an echoed keystroke
        {512, true, true},     // the largest echo
        {513, true, false},    // a burst's first chunk
        {1, false, false},     // read on without waiting: more may follow
        {4096, false, false},  // a flood
    };
    for (const Case& c : cases) {
        OutputPacer pacer;
        EXPECT_EQ(pacer.chunk(c.bytes, c.after_wait), c.wakes) << c.bytes << " " << c.after_wait;
        EXPECT_EQ(pacer.holding(), !c.wakes);
    }
}

TEST(OutputPacer, CatchingUpWithLittleHeldWakesAtOnceMoreWaitsToCoalesce) {
    const Clock::time_point t0{};
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, bool>> reads;  // bytes, after a wait
        bool at_once;
    };
    const Case cases[] = {
        // A key's echo and the redraw behind it, read one after the other:
        // only the first woke the receivers, the rest must not wait.
        {"echo in two reads", {{1, true}, {40, false}}, true},
        {"a read that ended no wait", {{300, false}}, true},
        {"small reads up to an echo's size", {{256, false}, {256, false}}, true},
        {"one byte more", {{256, false}, {257, false}}, false},
        {"a burst's first chunk", {{513, true}}, false},
        {"a redraw behind an echo", {{1, true}, {2000, false}}, false},
    };
    for (const Case& c : cases) {
        OutputPacer pacer;
        for (auto [bytes, after_wait] : c.reads)
            (void)pacer.chunk(bytes, after_wait);
        ASSERT_TRUE(pacer.holding()) << c.what;
        const auto settle = pacer.settle(t0);
        EXPECT_EQ(settle, c.at_once ? Clock::duration::zero() : OutputPacer::kSettle) << c.what;
    }
}

TEST(OutputPacer, AFloodWakesOncePerQuietRun) {
    OutputPacer pacer;
    for (int round = 0; round < 3; ++round) {
        for (int i = 1; i < OutputPacer::kQuietChunks; ++i)
            ASSERT_FALSE(pacer.chunk(4096, false)) << round << " " << i;
        EXPECT_TRUE(pacer.chunk(4096, false)) << round;
        EXPECT_FALSE(pacer.holding());
    }
}

TEST(OutputPacer, CatchingUpWaitsASettleButNeverHoldsOutputPastTheLongestHold) {
    OutputPacer pacer;
    const Clock::time_point t0{};
    ASSERT_FALSE(pacer.chunk(2000, true));
    EXPECT_EQ(pacer.settle(t0), OutputPacer::kSettle);
    // The program keeps writing just within the settle time: each catch-up
    // waits only as long as is left of the longest hold.
    ASSERT_FALSE(pacer.chunk(2000, true));
    EXPECT_EQ(pacer.settle(t0 + 150us), OutputPacer::kSettle);
    ASSERT_FALSE(pacer.chunk(2000, true));
    EXPECT_EQ(pacer.settle(t0 + 900us), 100us);
    ASSERT_FALSE(pacer.chunk(2000, true));
    EXPECT_EQ(pacer.settle(t0 + 1000us), Clock::duration::zero());
    EXPECT_EQ(pacer.settle(t0 + 5ms), Clock::duration::zero());

    // Once the receivers were woken, the next catch-up starts afresh.
    pacer.woke();
    EXPECT_FALSE(pacer.holding());
    ASSERT_FALSE(pacer.chunk(2000, true));
    EXPECT_EQ(pacer.settle(t0 + 6ms), OutputPacer::kSettle);
    // So does one after a wake-up by a chunk.
    ASSERT_TRUE(pacer.chunk(10, true));
    ASSERT_FALSE(pacer.chunk(2000, false));
    EXPECT_EQ(pacer.settle(t0 + 10ms), OutputPacer::kSettle);
}

}  // namespace
}  // namespace pty
