/*
 * Checks a broadcast channel in which each receiver reads the same stream at its own pace and is
 * told how many items it missed when it falls further behind than the capacity. Items are mostly
 * consecutive integers, so a receiver's position can be read from the values and a gap must match
 * the reported lag. The early tests call the channel directly or from threads. The later ones wait
 * through Asio and require that a wait which is cancelled, abandoned or beaten in a race leaves
 * its item for the next receive. Receivers subscribe before the sends they are to see, and
 * dropping the last sender is what ends the reading loops.
 */
#include "support/broadcast.h"

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/bind_executor.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/broadcast_async.h"
#include "support/tests/rethrow.h"

namespace {

using support::BroadcastReceiver;
using support::BroadcastSender;
using support::Received;
using support::ReceiveStatus;
using namespace asio::experimental::awaitable_operators;

// One receive as text: "r<n>" item n, "L<n>" lagged by n, "E" empty, "X" closed.
std::string describe(const Received<int>& got) {
    // The number after "r" is the item's value, while the one after "L" is a count of missed
    // items; a status outside the four cases gives "?", which matches no expected word.
    switch (got.status) {
        case ReceiveStatus::item:
            return "r" + std::to_string(*got.item);
        case ReceiveStatus::lagged:
            return "L" + std::to_string(got.missed);
        case ReceiveStatus::empty:
            return "E";
        case ReceiveStatus::closed:
            return "X";
    }
    return "?";
}

using support::testing::rethrow;

// Everything a receiver saw, checked against the one stream 0..sent-1: items in
// order, every gap reported by a lag of exactly its size, ending in closed.
void expect_accounts_for_everything(const std::vector<Received<int>>& log, int sent,
                                    bool lossless) {
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().status, ReceiveStatus::closed);
    // The value the next item must have. For the log r0 r1 L3 r5 X with sent = 6 it goes 0, 1, 2,
    // 5, 6 and ends equal to sent.
    std::int64_t expected = 0;
    // Stops one short of the end, because the last entry is the closed status already checked
    // above.
    for (std::size_t i = 0; i + 1 < log.size(); ++i) {
        const auto& got = log[i];
        if (got.status == ReceiveStatus::lagged) {
            EXPECT_FALSE(lossless) << "lag with a capacity that holds the whole stream";
            EXPECT_GT(got.missed, 0u);
            // A lag moves the position on by the number missed, so the item after it must continue
            // exactly there.
            expected += static_cast<std::int64_t>(got.missed);
        } else {
            // Also rejects a closed or empty status in the middle of the log.
            ASSERT_EQ(got.status, ReceiveStatus::item) << "at " << i;
            ASSERT_EQ(*got.item, expected) << "at " << i;
            ++expected;
        }
    }
    // Catches items missing at the end, after which no later item would show the gap.
    EXPECT_EQ(expected, sent);
}

// Scripts over one sender and one receiver: "s<n>" sends the next n numbers,
// "C" closes, and the other words are the receives expected, as in describe().
struct BroadcastScript {
    const char* name;
    std::size_t capacity;
    // Words are separated by spaces and run from left to right.
    const char* steps;
};

TEST(Broadcast, ScriptedReceivesReportLagAtExactBoundaries) {
    // "s11 L7 r7" at capacity 4: items 0 to 10 were sent and 7 to 10 are still held, so 7 were
    // missed. In "s3 L1 r1 s4 L3 r5 r6" at capacity 2 the receiver next needs 2, but after item 6
    // only 5 and 6 remain, so 2, 3 and 4 make a lag of 3.
    const BroadcastScript scripts[] = {
        {"capacity 1 holds one", 1, "s1 r0 E"},
        {"capacity 1, one over", 1, "s2 L1 r1 E"},
        {"capacity 1, far over", 1, "s5 L4 r4 E s1 r5 E"},
        {"capacity 0 behaves as 1", 0, "s1 r0 E s2 L1 r2 E"},
        {"capacity 4 holds four", 4, "s4 r0 r1 r2 r3 E"},
        {"capacity 4, one over", 4, "s5 L1 r1 r2 r3 r4 E"},
        {"capacity 4, far over", 4, "s11 L7 r7 r8 r9 r10 E"},
        {"partly read, exactly full again", 4, "s2 r0 s3 r1 r2 r3 r4 E"},
        {"partly read, one over", 4, "s2 r0 s4 L1 r2 r3 r4 r5 E"},
        {"lag repeats after catching up", 2, "s3 L1 r1 s4 L3 r5 r6 E"},
        {"close drains first", 3, "s2 C r0 r1 X X"},
        {"lag is reported after close", 2, "s5 C L3 r3 r4 X"},
        {"sending after close is dropped", 3, "s1 C s2 r0 X"},
        {"closed while empty", 3, "E C X"},
    };
    for (const BroadcastScript& script : scripts) {
        SCOPED_TRACE(script.name);
        BroadcastSender<int> tx(script.capacity);
        BroadcastReceiver<int> rx = tx.subscribe();
        // Runs on over the whole script, so an item's value is also its place in the stream.
        int value = 0;
        std::istringstream words(script.steps);
        std::string word;
        while (words >> word) {
            if (word[0] == 's') {
                // The digits after 's' are a count, not a value: "s4" after "s2" sends items 2 to
                // 5.
                for (int n = std::stoi(word.substr(1)); n > 0; --n)
                    tx.send(value++);
            } else if (word == "C") {
                tx.close();
            } else {
                EXPECT_EQ(describe(rx.try_receive()), word);
            }
        }
    }
}

TEST(Broadcast, ReceiversSeeOnlyItemsSentAfterTheySubscribed) {
    BroadcastSender<std::string> tx(8);
    EXPECT_EQ(tx.capacity(), 8u);
    // The return value tells whether there was a receiver to send to.
    EXPECT_FALSE(tx.send("before anyone")) << "no receiver: dropped";

    auto early = tx.subscribe();
    EXPECT_TRUE(tx.send("a"));
    EXPECT_TRUE(tx.send("b"));
    auto late = tx.subscribe();
    EXPECT_TRUE(tx.send("c"));

    std::vector<std::string> early_seen;
    // Addresses of the items, kept only for comparison and not dereferenced.
    std::vector<const std::string*> early_items;
    for (auto got = early.try_receive(); got.has_item(); got = early.try_receive()) {
        early_seen.push_back(*got.item);
        early_items.push_back(got.item.get());
    }
    EXPECT_EQ(early_seen, (std::vector<std::string>{"a", "b", "c"}));

    auto got = late.try_receive();
    ASSERT_TRUE(got.has_item());
    EXPECT_EQ(*got.item, "c");
    // The late receiver had yet to take "c", so the channel still held it and the recorded address
    // belongs to a live object.
    EXPECT_EQ(got.item.get(), early_items.back()) << "one stored item shared by receivers";
    EXPECT_EQ(late.try_receive().status, ReceiveStatus::empty);

    // One receiver falling behind costs the others nothing.
    BroadcastSender<int> numbers(2);
    auto slow = numbers.subscribe();
    auto fast = numbers.subscribe();
    // The fast receiver takes each item before the next is sent, so it never lags at capacity 2,
    // while the slow one takes nothing. After items 0 to 4 only 3 and 4 remain, hence L3 and then
    // r3.
    for (int i = 0; i < 5; ++i) {
        numbers.send(i);
        EXPECT_EQ(describe(fast.try_receive()), "r" + std::to_string(i));
    }
    EXPECT_EQ(describe(slow.try_receive()), "L3");
    EXPECT_EQ(describe(slow.try_receive()), "r3");

    // With every receiver gone, sends are dropped again, and a new receiver
    // starts from what is sent after it.
    {
        // The new object takes over the subscription and ends it at the close of this scope; the
        // moved-from one answers closed instead of reading on.
        BroadcastReceiver<int> dropped = std::move(slow);
        EXPECT_EQ(slow.try_receive().status, ReceiveStatus::closed) << "moved-from";
    }
    { BroadcastReceiver<int> gone = std::move(fast); }
    // With both receivers gone the item 100 is dropped, and the receiver subscribed next must not
    // see it.
    EXPECT_FALSE(numbers.send(100));
    auto fresh = numbers.subscribe();
    numbers.send(101);
    EXPECT_EQ(describe(fresh.try_receive()), "r101");
    EXPECT_EQ(describe(fresh.try_receive()), "E");
}

TEST(Broadcast, ClosesWhenTheLastSenderIsGone) {
    // Optionals let the test destroy each sender at a chosen moment while the receiver lives on.
    std::optional<BroadcastSender<int>> original(std::in_place, 4);
    auto rx = original->subscribe();
    std::optional<BroadcastSender<int>> copy(*original);
    original->send(1);
    original.reset();
    EXPECT_EQ(describe(rx.try_receive()), "r1");
    EXPECT_EQ(describe(rx.try_receive()), "E") << "a copy still sends";
    copy->send(2);
    BroadcastSender<int> moved = std::move(*copy);
    // Destroys a sender that has been moved from. It must not count as a sender leaving, or the
    // channel would close while moved can still send.
    copy.reset();
    EXPECT_EQ(describe(rx.try_receive()), "r2");
    EXPECT_EQ(describe(rx.try_receive()), "E") << "moving a sender does not close";

    // Subscribed before the last sender goes, with nothing sent afterwards, so its first receive
    // must already be closed.
    auto after_close_rx = moved.subscribe();
    { BroadcastSender<int> last = std::move(moved); }
    EXPECT_EQ(describe(rx.try_receive()), "X");
    EXPECT_EQ(describe(after_close_rx.try_receive()), "X");

    BroadcastSender<int> closed(4);
    closed.close();
    auto subscribed_after = closed.subscribe();
    // A receiver made after the close must learn of it from the blocking receive too, as no later
    // event could wake it.
    EXPECT_EQ(describe(subscribed_after.receive()), "X") << "does not block";
    EXPECT_FALSE(closed.send(1));
}

TEST(Broadcast, StoppingABlockingReceiveTakesNothing) {
    BroadcastSender<int> tx(4);
    auto rx = tx.subscribe();
    std::stop_source stop;
    // Raised just before the receive, so the stop can come shortly before the wait or during it.
    // Both must give empty.
    std::atomic<bool> entered = false;
    Received<int> got;
    std::thread waiter([&] {
        entered = true;
        got = rx.receive(stop.get_token());
    });
    while (!entered)
        std::this_thread::yield();
    stop.request_stop();
    waiter.join();
    EXPECT_EQ(got.status, ReceiveStatus::empty);

    tx.send(7);
    // The stop was requested long ago, yet a ready item takes precedence; only when nothing is
    // ready, as in the next line, does the stop give empty.
    EXPECT_EQ(describe(rx.receive(stop.get_token())), "r7") << "an item ready is still taken";
    EXPECT_EQ(describe(rx.receive(stop.get_token())), "E");
}

// The same stream taken by a polling thread, a blocking thread and a coroutine.
TEST(Broadcast, PolledBlockingAndAwaitedReceiversEachGetTheWholeStream) {
    constexpr int kItems = 20000;
    // The first capacity holds the whole stream, so no lag is allowed; with 8, a slow reader may
    // be overtaken and must then report exact gaps.
    for (std::size_t capacity : {std::size_t{kItems}, std::size_t{8}}) {
        SCOPED_TRACE(capacity);
        const bool lossless = capacity >= kItems;
        BroadcastSender<int> tx(capacity);
        // All three subscribe before the first send, so each of them has to account for the stream
        // from item 0.
        auto polled = tx.subscribe();
        auto blocking = tx.subscribe();
        auto awaited = tx.subscribe();
        std::vector<Received<int>> polled_log, blocking_log, awaited_log;

        std::thread poller([&] {
            for (;;) {
                auto got = polled.try_receive();
                // Not logged, since the accounting check accepts nothing but items and lags before
                // the final closed.
                if (got.status == ReceiveStatus::empty) {
                    std::this_thread::yield();
                    continue;
                }
                polled_log.push_back(got);
                if (got.status == ReceiveStatus::closed) return;
            }
        });
        std::thread blocker([&] {
            for (;;) {
                auto got = blocking.receive();
                blocking_log.push_back(got);
                if (got.status == ReceiveStatus::closed) return;
            }
        });
        asio::io_context io;
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                for (;;) {
                    auto got = co_await support::async_receive(awaited, asio::use_awaitable);
                    // An awaited receive waits instead of completing with empty, so unlike the
                    // poller it needs no retry.
                    EXPECT_NE(got.status, ReceiveStatus::empty);
                    awaited_log.push_back(got);
                    if (got.status == ReceiveStatus::closed) co_return;
                }
            },
            rethrow);
        std::thread runner([&] { io.run(); });

        {
            // Takes the only sender into this scope, so the channel closes right after the last
            // item and all three readers can end.
            BroadcastSender<int> sender = std::move(tx);
            for (int i = 0; i < kItems; ++i)
                sender.send(i);
        }
        poller.join();
        blocker.join();
        runner.join();

        expect_accounts_for_everything(polled_log, kItems, lossless);
        expect_accounts_for_everything(blocking_log, kItems, lossless);
        expect_accounts_for_everything(awaited_log, kItems, lossless);
    }
}

TEST(Broadcast, ManySenderThreadsAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 3000;
    // Room for all 24000 items, so a receiver cannot lag however late it reads.
    BroadcastSender<int> tx(kThreads * kPerThread);
    auto first = tx.subscribe();
    auto second = tx.subscribe();
    std::vector<int> second_seen;
    std::thread reader([&] {
        // A lag would end this loop as well, and the comparison of the two receivers would then
        // fail.
        for (auto got = second.receive(); got.has_item(); got = second.receive()) {
            second_seen.push_back(*got.item);
        }
    });
    {
        std::vector<std::thread> senders;
        for (int t = 0; t < kThreads; ++t) {
            senders.emplace_back([sender = tx, t] {
                for (int i = 0; i < kPerThread; ++i)
                    sender.send(t * kPerThread + i);
            });
        }
        // Keeps the original sender alive until the threads are joined; the channel closes at the
        // end of this scope, which lets the reader finish.
        BroadcastSender<int> gone = std::move(tx);
        for (auto& s : senders)
            s.join();
    }
    reader.join();

    std::vector<int> first_seen;
    Received<int> got;
    // This receiver starts only after the close, so it has to find the whole backlog before it
    // sees closed.
    while ((got = first.try_receive()).has_item())
        first_seen.push_back(*got.item);
    EXPECT_EQ(got.status, ReceiveStatus::closed);

    ASSERT_EQ(first_seen.size(), std::size_t{kThreads * kPerThread});
    // The threads may interleave in any way, but whichever order came about must be the same for
    // both receivers.
    EXPECT_EQ(first_seen, second_seen) << "every receiver sees one and the same order";
    std::vector<int> next(kThreads, 0);
    for (int value : first_seen) {
        // The value tells its sender: 6001 is item 1 of thread 2, since 6001 / 3000 = 2 with 1
        // left over.
        const int thread = value / kPerThread;
        ASSERT_EQ(value % kPerThread, next[thread]) << "each sender's items stay in order";
        ++next[thread];
    }
}

// The channel keeps an item only for receivers that still have to take it:
// once each receiver subscribed at its sending has taken it, lagged past it
// or gone, only what a taker still holds keeps it alive.
TEST(Broadcast, ItemsAreLetGoOnceNoReceiverStillNeedsThem) {
    struct Case {
        const char* name;
        std::size_t capacity;
        int sent;  // items 0..sent-1
        // What happens after the sends: "a"/"b" takes one item with that
        // receiver and drops it, "A"/"B" drops that receiver.
        std::string steps;
        std::vector<int> kept;  // items still alive at the end
    };
    // In "aaab" receiver a takes all three items and b only item 0, so 1 and 2 stay alive for b.
    // In "bbbb" at capacity 2 the first take reports the lag, the next two give 2 and 3 and the
    // last finds nothing; a has taken nothing, so 2 and 3 stay.
    const Case cases[] = {
        {"both take everything", 4, 3, "aaabbb", {}},
        {"one has yet to take", 4, 3, "aaab", {1, 2}},
        {"the other leaves", 4, 3, "aB", {1, 2}},
        {"both leave", 4, 3, "AB", {}},
        // Items 0 and 1 were overwritten; `a` then lags past them.
        {"overwritten ones go", 2, 4, "bbbb", {2, 3}},
        {"a lagging receiver", 2, 4, "bbbbaaa", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BroadcastSender<int> tx(c.capacity);
        std::optional<BroadcastReceiver<int>> rx[2] = {tx.subscribe(), tx.subscribe()};
        // Weak pointers show whether an item is still alive without keeping it so.
        std::vector<std::weak_ptr<const int>> sent;
        for (int i = 0; i < c.sent; ++i) {
            auto item = std::make_shared<const int>(i);
            sent.push_back(item);
            // Moved into the channel, so that the test itself holds no strong reference that would
            // hide a release.
            tx.send(std::move(item));
        }
        auto late = tx.subscribe();  // never counted for earlier items
        for (char step : c.steps) {
            // Either case gives the index: 'b' and 'B' both become 1.
            const int which = std::tolower(step) - 'a';
            if (std::isupper(step)) {
                rx[which].reset();
            } else {
                (void)rx[which]->try_receive();
            }
        }
        std::vector<int> kept;
        for (int i = 0; i < c.sent; ++i) {
            if (!sent[static_cast<std::size_t>(i)].expired()) kept.push_back(i);
        }
        EXPECT_EQ(kept, c.kept);
        // The backlog is what the slowest receiver has yet to take.
        EXPECT_EQ(tx.backlog(), c.kept.size());
    }
}

TEST(Broadcast, ASenderWaitsForRoomUntilTheSlowestReceiverHasTakenEnough) {
    using std::chrono::steady_clock;
    BroadcastSender<int> tx(8);
    auto fast = tx.subscribe();
    std::optional<BroadcastReceiver<int>> slow = tx.subscribe();
    // Eight items just fill the channel, so nothing is overwritten and the backlog starts at
    // exactly 8.
    for (int i = 0; i < 8; ++i)
        tx.send(i);
    while (fast.try_receive().has_item()) {
    }
    // The fast receiver has taken everything, yet the backlog follows the slow one.
    EXPECT_EQ(tx.backlog(), 8u);

    // Nobody takes anything: the deadline ends the wait.
    EXPECT_FALSE(tx.wait_for_room(4, steady_clock::now() + std::chrono::milliseconds(20)));

    // The slow receiver takes five: room at four left.
    std::thread taker([&] {
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(slow->receive().has_item());
    });
    // The minute is only an upper limit that keeps a missed wake-up from hanging the test; the
    // takes should end the wait long before.
    EXPECT_TRUE(tx.wait_for_room(4, steady_clock::now() + std::chrono::minutes(1)));
    taker.join();
    EXPECT_EQ(tx.backlog(), 3u);

    // A receiver that leaves takes its backlog along.
    slow.reset();
    EXPECT_EQ(tx.backlog(), 0u);
    // The condition already holds, so the wait succeeds although its deadline is due at once.
    EXPECT_TRUE(tx.wait_for_room(0, steady_clock::now()));
}

TEST(BroadcastAsync, PendingWaitsKeepTheirContextRunningAndCompleteOutsideTheSender) {
    BroadcastSender<int> tx(4);
    auto waited = tx.subscribe();
    auto received = tx.subscribe();
    asio::io_context io;
    bool woke = false;
    // This completion carries just an error code; the item stays with the receiver and is read at
    // the end of the test.
    support::async_wait(waited, asio::bind_executor(io, [&](std::error_code ec) {
                            EXPECT_FALSE(ec);
                            woke = true;
                        }));
    std::optional<Received<int>> got;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            got = co_await support::async_receive(received, asio::use_awaitable);
        },
        rethrow);
    // Starts the coroutine and takes it as far as its wait, so both operations are pending when
    // the item is sent.
    io.poll();
    EXPECT_FALSE(woke);
    EXPECT_FALSE(got);
    EXPECT_FALSE(io.stopped()) << "pending waits are outstanding work";

    tx.send(5);
    EXPECT_FALSE(woke) << "never completes inside the sender";
    EXPECT_FALSE(got);
    // Runs both handlers and returns, as no work is left after them.
    io.run();
    EXPECT_TRUE(woke);
    ASSERT_TRUE(got);
    EXPECT_EQ(describe(*got), "r5");
    EXPECT_EQ(describe(waited.try_receive()), "r5") << "a wait takes nothing";
}

TEST(BroadcastAsync, QuietSendsWakeNobodyUntilTheNextWakingSendOrWake) {
    BroadcastSender<int> tx(8);
    auto rx = tx.subscribe();
    asio::io_context io;
    int wakes = 0;
    // Starts one wait and lets it register. The restart is needed from the second call on, because
    // a poll that runs out of work leaves the context stopped and later polls would do nothing.
    auto wait = [&] {
        support::async_wait(rx, asio::bind_executor(io, [&](std::error_code ec) {
                                EXPECT_FALSE(ec);
                                ++wakes;
                            }));
        io.restart();
        io.poll();
    };
    wait();
    EXPECT_TRUE(tx.send_quietly(1));
    EXPECT_TRUE(tx.send_quietly(2));
    io.poll();
    // The two items are already in the channel; what is held back is the completion of the wait.
    EXPECT_EQ(wakes, 0) << "quiet sends wake nobody";
    tx.wake();
    io.poll();
    EXPECT_EQ(wakes, 1);

    wait();
    EXPECT_TRUE(tx.send_quietly(3));
    tx.send(4);
    io.poll();
    // One wait completes once, so items 3 and 4 together raise the count by just one.
    EXPECT_EQ(wakes, 2) << "a waking send announces the quiet ones before it";
    std::vector<std::string> taken;
    for (auto got = rx.try_receive(); got.has_item(); got = rx.try_receive())
        taken.push_back(describe(got));
    EXPECT_EQ(taken, (std::vector<std::string>{"r1", "r2", "r3", "r4"}));
}

TEST(BroadcastAsync, WaitThenPollTakesNothingItself) {
    BroadcastSender<int> tx(4);
    auto rx = tx.subscribe();
    asio::io_context io;
    std::vector<std::string> seen;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            for (;;) {
                co_await support::async_wait(rx, asio::use_awaitable);
                // Takes a single result per wake-up. If more is ready, the next wait has to
                // complete without a new send, or the loop would hang.
                auto got = rx.try_receive();
                seen.push_back(describe(got));
                if (got.status == ReceiveStatus::closed) co_return;
            }
        },
        rethrow);
    std::thread runner([&] { io.run(); });
    for (int i = 0; i < 3; ++i)
        tx.send(i);
    tx.close();
    runner.join();
    // Wake-ups may cover several items, but no item is skipped.
    std::vector<std::string> items;
    for (const auto& s : seen) {
        // An empty result after a wake-up is allowed and left out; items and the closing must
        // still come in order.
        if (s != "E") items.push_back(s);
    }
    EXPECT_EQ(items, (std::vector<std::string>{"r0", "r1", "r2", "X"}));
}

TEST(BroadcastAsync, CancelledReceiveLeavesTheItem) {
    struct Case {
        const char* name;
        bool send_before_cancel;  // the wake-up is already posted when the cancel comes
    };
    for (const Case c :
         {Case{"cancelled while waiting", false}, Case{"cancelled after the wake-up", true}}) {
        SCOPED_TRACE(c.name);
        BroadcastSender<int> tx(4);
        auto rx = tx.subscribe();
        asio::io_context io;
        asio::cancellation_signal cancel;
        std::optional<std::error_code> result;
        // The cancellation slot wraps a handler bound to io, so the outcome is delivered only when
        // the test runs the context.
        support::async_receive(
            rx,
            asio::bind_cancellation_slot(
                cancel.slot(), asio::bind_executor(io, [&](std::error_code ec, Received<int> got) {
                    result = ec;
                    EXPECT_EQ(got.status, ReceiveStatus::empty);
                })));
        io.poll();
        // Nothing runs the context between the send and the cancel, so the cancel arrives after
        // the wake-up but before the handler.
        if (c.send_before_cancel) tx.send(1);
        cancel.emit(asio::cancellation_type::terminal);
        if (!c.send_before_cancel) tx.send(1);
        io.run();
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, asio::error::operation_aborted);
        // Whichever came first, the item must still be there, since the handler was given an empty
        // result.
        EXPECT_EQ(describe(rx.try_receive()), "r1");
    }
}

TEST(BroadcastAsync, AbandonedReceiveLeavesTheItem) {
    for (bool send_first : {false, true}) {
        SCOPED_TRACE(send_first ? "wake-up posted when the context dies"
                                : "waiting when the context dies");
        BroadcastSender<int> tx(4);
        auto rx = tx.subscribe();
        bool completed = false;
        {
            asio::io_context io;
            // Detached, because the coroutine is meant to be destroyed while suspended and so has
            // no result to report.
            asio::co_spawn(
                io,
                [&]() -> asio::awaitable<void> {
                    co_await support::async_receive(rx, asio::use_awaitable);
                    completed = true;
                },
                asio::detached);
            io.poll();
            // The context is destroyed at the end of this scope without running again, so the
            // posted wake-up is dropped together with the coroutine.
            if (send_first) tx.send(1);
        }
        EXPECT_FALSE(completed);
        if (!send_first) {
            EXPECT_TRUE(tx.send(1)) << "wakes nobody in the dead context";
        }
        EXPECT_EQ(describe(rx.try_receive()), "r1");
        // A second item shows that the receiver is still usable and its position is right after
        // the abandoned wait.
        tx.send(2);
        EXPECT_EQ(describe(rx.try_receive()), "r2");
    }
}

// Losing branches of a race are cancelled; whatever they did not deliver must
// still be in their receivers.
TEST(BroadcastAsync, RacingReceivesLoseNothing) {
    constexpr int kItems = 5000;
    // Holds the whole stream, so a lag cannot occur and each result before the closing must be an
    // item.
    BroadcastSender<int> tx(kItems);
    auto left = tx.subscribe();
    auto right = tx.subscribe();
    auto timed = tx.subscribe();
    std::vector<int> left_seen, right_seen, timed_seen;
    int timeouts = 0;

    asio::io_context io;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            for (;;) {
                // Both receivers get every item, so both branches may be ready at once. The loser
                // is cancelled, and its item has to stay in its own receiver for a later round.
                auto won = co_await (support::async_receive(left, asio::use_awaitable) ||
                                     support::async_receive(right, asio::use_awaitable));
                // The tuples hold references, so got is the winner's result and the push below
                // goes into the winner's own log, not a copy.
                auto [got, seen] = won.index() == 0 ? std::tie(std::get<0>(won), left_seen)
                                                    : std::tie(std::get<1>(won), right_seen);
                if (got.status == ReceiveStatus::closed) co_return;
                EXPECT_EQ(got.status, ReceiveStatus::item);
                seen.push_back(*got.item);
            }
        },
        rethrow);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor);
            for (;;) {
                // The deadline steps from 0 to 120 microseconds in steps of 20 as items arrive, so
                // some waits are cut short and others are not.
                timer.expires_after(std::chrono::microseconds(timed_seen.size() % 7 * 20));
                auto won = co_await (support::async_receive(timed, asio::use_awaitable) ||
                                     timer.async_wait(asio::use_awaitable));
                if (won.index() == 1) {
                    ++timeouts;
                    continue;
                }
                auto& got = std::get<0>(won);
                if (got.status == ReceiveStatus::closed) co_return;
                EXPECT_EQ(got.status, ReceiveStatus::item);
                timed_seen.push_back(*got.item);
            }
        },
        rethrow);
    // A single thread runs both coroutines, so their logs need no lock; they are read again only
    // after the join.
    std::thread runner([&] { io.run(); });
    {
        // Closes the channel at the end of the scope, without which neither coroutine would end.
        BroadcastSender<int> sender = std::move(tx);
        for (int i = 0; i < kItems; ++i) {
            sender.send(i);
            if (i % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    runner.join();

    std::vector<int> all(kItems);
    for (int i = 0; i < kItems; ++i)
        all[i] = i;
    EXPECT_EQ(timed_seen, all);
    // The race ended at the first closed; each receiver still holds the rest.
    for (auto [rx, seen] : {std::tie(left, left_seen), std::tie(right, right_seen)}) {
        Received<int> got;
        while ((got = rx.try_receive()).has_item())
            seen.push_back(*got.item);
        EXPECT_EQ(got.status, ReceiveStatus::closed);
        EXPECT_EQ(seen, all);
    }
}

}  // namespace
