/*
 * Feeds a long pseudo-random mix of sequences to small terminals and checks structural invariants
 * after every piece. No exact screen is expected: the checks are that the cursor, the scroll
 * region, the side margins and the line counts of both buffers stay in range. Twenty rounds of 300
 * steps each start from a fresh terminal, while the generator runs on, so the rounds differ.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tervix/core/tests/modes_test_host.h"

namespace tervix {
namespace {

using testing_support::ModesFixture;
using testing_support::sized;

// Mode changes, screen switches, soft resets, scrolls and text in random
// order must keep the cursor, the regions and both rings consistent.
TEST(ModesRandomStream, StateStaysConsistent) {
    // Pieces are picked by index, so adding or reordering entries changes the whole stream for the
    // seed. The split literals stop the hex escape from taking the following digit or letter c as
    // part of its value.
    const std::vector<std::string> pieces = {
        "\x1b[?1049h",
        "\x1b[?1049l",
        "\x1b[?47h",
        "\x1b[?47l",
        "\x1b[?1047h",
        "\x1b[?1047l",
        "\x1b[?1048h",
        "\x1b[?1048l",
        "\x1b[!p",
        "\x1b[?69h",
        "\x1b[?69l",
        "\x1b[3;9s",
        "\x1b[2;5r",
        "\x1b[r",
        "\x1b[3T",
        "\x1b[T",
        "\x1b[40T",
        "\x1b[?6h",
        "\x1b[?6l",
        "\x1b[?7l",
        "\x1b[?7h",
        "\x1b[4h",
        "\x1b[4l",
        "\x1b[8l",
        "\x1b[8h",
        "\x1b[?2500h",
        "\x1b[?2501l",
        "\x1b[?2026h",
        "\x1b[?2026l",
        "\x1b[?2004;2500s",
        "\x1b[?2004;2500r",
        "\x1b[>9u",
        "\x1b[<3u",
        "\x1b[=5;2u",
        "\x1b[?u",
        "\x1b[?25l",
        "\x1b[5;7H",
        "\x1b[24;80H",
        "hello wide \xe4\xb8\xad\xe6\x96\x87",
        "\r\n",
        std::string(35, 'x'),
        "\x1b"
        "7",
        "\x1b"
        "8",
        "\x1b"
        "c",
    };
    // The fixed seed gives the same picks on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 20; ++round) {
        ModesFixture f(sized(12, 7, 20));
        for (int step = 0; step < 300; ++step) {
            f.feed(pieces[rng() % pieces.size()]);
            Terminal& t = f.t();
            const Buffer& b = t.buffer();
            ASSERT_GE(b.x(), 0);
            // The column may equal the width, which is where the cursor waits after the last cell
            // is filled; the row has no such extra position.
            ASSERT_LE(b.x(), t.cols());
            ASSERT_GE(b.y(), 0);
            ASSERT_LT(b.y(), t.rows());
            ASSERT_LE(b.scrollTop(), b.scrollBottom());
            ASSERT_LT(b.scrollBottom(), t.rows());
            ASSERT_LE(b.marginLeft(), b.marginRight());
            ASSERT_LT(b.marginRight(), t.cols());
            // The alternate ring is either still empty or exactly one screen high, as it has no
            // scrollback.
            ASSERT_EQ(
                t.altBuffer().lines().count() == 0 || t.altBuffer().lines().count() == t.rows(),
                true);
            ASSERT_GE(t.normalBuffer().lines().count(), t.rows());
            // Each visible row must have a line behind it, whatever switches and resets came
            // before.
            for (int r = 0; r < t.rows(); ++r)
                ASSERT_NE(t.getLine(r), nullptr);
        }
    }
}

}  // namespace
}  // namespace tervix
