#include "app/core/panes/pane_feed.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace app {
namespace {

using Kind = PaneFeed::Kind;

// What the sink was given, on the feed thread, in order.
struct Recorded {
    std::mutex mutex;
    std::vector<std::pair<Kind, std::string>> slices;
    std::vector<std::thread::id> threads;

    void add(Kind kind, std::string_view bytes) {
        std::lock_guard lock(mutex);
        slices.emplace_back(kind, std::string(bytes));
        threads.push_back(std::this_thread::get_id());
    }
    // The slices joined, a kind's letter before each change of kind.
    std::string joined() {
        std::lock_guard lock(mutex);
        std::string out;
        std::optional<Kind> last;
        for (const auto& [kind, bytes] : slices) {
            if (kind != last) out += kind == Kind::output ? "<O>" : "<H>";
            last = kind;
            out += bytes;
        }
        return out;
    }
};

// Held shut, the sink waits in its first slice until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool entered = false;

    void pass() {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    void waitEntered() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return entered; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(PaneFeed, EverythingReachesTheSinkInOrderOnTheFeedThread) {
    Recorded seen;
    PaneFeed feed([&](Kind kind, std::string_view bytes) { seen.add(kind, bytes); });
    std::string expected;
    std::optional<Kind> last;
    const auto push = [&](Kind kind, const std::string& bytes) {
        feed.push(kind, bytes);
        if (bytes.empty()) return;
        if (kind != last) expected += kind == Kind::output ? "<O>" : "<H>";
        last = kind;
        expected += bytes;
    };
    // History, live output, an exit notice, nothing, and output larger than
    // a slice, in turns.
    push(Kind::history, "old screen\r\n");
    for (int n = 0; n < 200; ++n) push(Kind::output, "line " + std::to_string(n) + "\r\n");
    push(Kind::output, "");
    push(Kind::history, std::string(PaneFeed::kSlice * 2 + 17, 'h'));
    push(Kind::output, std::string(PaneFeed::kSlice + 1, 'o'));
    push(Kind::output, "\r\n[process exited]\r\n");
    feed.waitDrained();

    EXPECT_EQ(feed.queued(), 0u);
    EXPECT_EQ(seen.joined(), expected);
    for (const auto& [kind, bytes] : seen.slices) EXPECT_LE(bytes.size(), PaneFeed::kSlice);
    for (const auto& id : seen.threads) EXPECT_NE(id, std::this_thread::get_id());
}

// A feed that falls behind is backlogged at its limit: nothing pushed is
// refused, and once it is down to half, `drained` runs once and the
// backlog is over.
TEST(PaneFeed, ABackloggedFeedKeepsEverythingAndSaysWhenItCaughtUp) {
    constexpr std::size_t kLimit = 1000;
    Gate gate;
    Recorded seen;
    std::mutex drainedMutex;
    std::condition_variable drainedChanged;
    int drained = 0;
    PaneFeed feed(
        [&](Kind kind, std::string_view bytes) {
            gate.pass();
            seen.add(kind, bytes);
        },
        [&] {
            std::lock_guard lock(drainedMutex);
            ++drained;
            drainedChanged.notify_all();
        },
        kLimit);

    feed.push(Kind::output, std::string(10, 'a'));
    gate.waitEntered();  // the feed thread holds the first push
    std::string expected(10, 'a');
    for (int n = 0; n < 30; ++n) {
        const std::string chunk(100, char('b' + n % 20));
        feed.push(Kind::output, chunk);
        expected += chunk;
        EXPECT_EQ(feed.backlogged(), std::size_t(10 + (n + 1) * 100) >= kLimit) << n;
    }
    EXPECT_EQ(feed.queued(), expected.size());

    gate.release();
    feed.waitDrained();
    {
        std::unique_lock lock(drainedMutex);
        drainedChanged.wait(lock, [&] { return drained > 0; });
        EXPECT_EQ(drained, 1);
    }
    EXPECT_FALSE(feed.backlogged());
    EXPECT_EQ(seen.joined(), "<O>" + expected);
}

// A pane that goes while its thread is in a slice, with more queued, joins
// the thread; what was fed by then is a prefix of what was pushed.
TEST(PaneFeed, GoingJoinsTheThreadWithOutputStillQueued) {
    Gate gate;
    Recorded seen;
    auto feed = std::make_unique<PaneFeed>([&](Kind kind, std::string_view bytes) {
        gate.pass();
        seen.add(kind, bytes);
    });
    feed->push(Kind::output, "first");
    gate.waitEntered();
    for (int n = 0; n < 100; ++n) feed->push(Kind::output, std::string(PaneFeed::kSlice, 'x'));
    std::thread closer([&] { feed.reset(); });
    gate.release();
    closer.join();
    ASSERT_FALSE(seen.slices.empty());
    EXPECT_EQ(seen.slices.front().second, "first");
    for (std::size_t n = 1; n < seen.slices.size(); ++n) EXPECT_EQ(seen.slices[n].second.size(), PaneFeed::kSlice);
}

}  // namespace
}  // namespace app
