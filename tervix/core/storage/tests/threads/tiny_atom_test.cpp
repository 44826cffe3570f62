/*
 * Checks the life of payload codes: handed out in order, resolved to their strings, released, and
 * reused only after the fresh ones run out. The tests share one table, so they release what they
 * take, and the test that uses up every code runs in a child process. The last test takes codes
 * from several threads at once.
 */
#include "tervix/core/storage/tiny_atom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "tervix/core/storage/char_data.h"

namespace tervix {
namespace {

// The table is shared by the whole process, so these tests reason from the
// codes they get rather than from absolute numbers.
TEST(TinyAtomTest, CodesCountUpWhileFreshOnesRemain) {
    const auto first = TinyAtom::lookup("https://example.invalid/a");
    const auto second = TinyAtom::lookup("https://example.invalid/a");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->code, 0);
    // Equal strings still get separate codes, which is why releasing the first below leaves the
    // second readable.
    EXPECT_EQ(second->code, first->code + 1);
    EXPECT_EQ(first->target(), "https://example.invalid/a");

    TinyAtom::release(first->code);
    EXPECT_FALSE(first->target());
    EXPECT_EQ(second->target(), "https://example.invalid/a");
    const auto third = TinyAtom::lookup("b");
    ASSERT_TRUE(third);
    // The released first code is not reused here, because fresh codes go first.
    EXPECT_EQ(third->code, second->code + 1);

    second->release();
    // Code 0 in a list is skipped, so cells without a payload need no filtering.
    const std::uint16_t codes[] = {0, third->code};
    TinyAtom::release(codes);
    EXPECT_FALSE(second->target());
    EXPECT_FALSE(third->target());
    EXPECT_FALSE(TinyAtom{}.target());
}

TEST(TinyAtomTest, PayloadOfACell) {
    const auto atom = TinyAtom::lookup("link");
    ASSERT_TRUE(atom);
    CharData value;
    EXPECT_FALSE(value.hasPayload());
    EXPECT_FALSE(value.getPayload());
    value.setPayload(*atom);
    EXPECT_TRUE(value.hasPayload());
    EXPECT_EQ(value.getPayload(), "link");
    atom->release();
}

// Exhausting the codes would spoil the table for the other tests, so it
// happens in a child process.
TEST(TinyAtomDeathTest, ReleasedCodesComeBackOnceEveryCodeWasHandedOut) {
    // The parent sees only the exit status, so the child folds its checks into ok. The bound of
    // 60000 leaves room for codes the process handed out earlier. Releasing held[10], then held[5]
    // twice, queues two codes: "first" gets held[10], "second" gets held[5], and "z" gets none.
    EXPECT_EXIT(
        {
            const std::uint64_t exhaustions = TinyAtom::exhaustionCount();
            std::vector<std::uint16_t> held;
            while (const auto atom = TinyAtom::lookup("x"))
                held.push_back(atom->code);
            bool ok = held.size() > 60000 && !TinyAtom::lookup("y") &&
                      TinyAtom::exhaustionCount() > exhaustions &&
                      std::find(held.begin(), held.end(), TinyAtom::lastCode) != held.end();
            TinyAtom::release(held[10]);
            TinyAtom::release(held[5]);
            TinyAtom::release(held[5]);  // twice: still one code to hand out
            const auto first = TinyAtom::lookup("first");
            const auto second = TinyAtom::lookup("second");
            ok = ok && first && first->code == held[10] && first->target() == "first" && second &&
                 second->code == held[5] && !TinyAtom::lookup("z");
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(TinyAtomTest, ConcurrentLookupsGetDistinctCodes) {
    constexpr int threads = 4;
    constexpr int perThread = 200;
    std::vector<std::vector<std::uint16_t>> codes(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &codes] {
            for (int i = 0; i < perThread; ++i) {
                const auto atom = TinyAtom::lookup(std::to_string(t));
                // A failed lookup is only skipped here; the final count then falls short of 800.
                if (!atom) continue;
                if (atom->target() != std::to_string(t)) std::abort();
                // Each thread appends only to its own list, and the outer vector is already sized,
                // so no lock is needed.
                codes[t].push_back(atom->code);
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    std::set<std::uint16_t> distinct;
    for (const auto& list : codes) {
        // Codes are released only after all threads have joined, so none can be reused and counted
        // twice.
        distinct.insert(list.begin(), list.end());
        TinyAtom::release(list);
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(threads * perThread));
}

}  // namespace
}  // namespace tervix
