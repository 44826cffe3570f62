/*
 * Puts a bounded queue with copyable senders and a single receiver through three kinds of use:
 * calls that return at once, calls that block a thread, and Asio operations that are awaited or
 * finish in a handler. Scripted steps fix the single-threaded results, and the threaded tests
 * number their items so that a loss, a duplicate or a swap shows up against a running counter.
 * Ownership carries meaning here: the receiver sees the end once the senders are gone, so tests
 * move the original sender into a thread or a short inner scope before waiting for that end.
 */
#include "support/bounded_queue.h"
#include "support/tests/rethrow.h"

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/bind_executor.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using support::BoundedReceiver;
using support::BoundedSender;
using support::QueueReceived;
using support::QueueStatus;
using support::SendStatus;
using namespace asio::experimental::awaitable_operators;

using support::testing::rethrow;

// "r<item>", "E" empty, "X" closed.
std::string describe(const QueueReceived<std::string>& got) {
    // A status outside the three cases falls through to "?", which no script expects, so it fails
    // the comparison.
    switch (got.status) {
        case QueueStatus::item:
            return "r" + *got.item;
        case QueueStatus::empty:
            return "E";
        case QueueStatus::closed:
            return "X";
    }
    return "?";
}

// Returns a C string, so callers compare it with EXPECT_STREQ; a plain == would compare addresses.
const char* describe(SendStatus status) {
    switch (status) {
        case SendStatus::sent:
            return "sent";
        case SendStatus::full:
            return "full";
        case SendStatus::closed:
            return "closed";
    }
    return "?";
}

// Scripts over one queue: "s<x>" try_send of x with the expected outcome after
// '=', "r" try_receive with the expected text after '=', "C" sender close,
// "D" drop every sender, "K" receiver close.
struct Script {
    const char* name;
    std::size_t capacity;
    // Steps run in order on one thread. The second string is empty for "C", "D" and "K", where
    // nothing is compared.
    std::vector<std::pair<std::string, std::string>> steps;
};

TEST(BoundedQueue, OrderBoundsAndClose) {
    // In the first script "sd" is refused while a, b and c fill the three places. Receiving a
    // frees one, so the same "sd" then succeeds and d comes out last.
    const Script scripts[] = {
        {"fifo within the bound",
         3,
         {{"sa", "sent"},
          {"sb", "sent"},
          {"sc", "sent"},
          {"sd", "full"},
          {"r", "ra"},
          {"sd", "sent"},
          {"r", "rb"},
          {"r", "rc"},
          {"r", "rd"},
          {"r", "E"}}},
        {"capacity 0 holds one", 0, {{"sa", "sent"}, {"sb", "full"}, {"r", "ra"}, {"sb", "sent"}}},
        {"close drains then reports closed",
         2,
         {{"sa", "sent"},
          {"sb", "sent"},
          {"C", ""},
          {"sc", "closed"},
          {"r", "ra"},
          {"r", "rb"},
          {"r", "X"},
          {"r", "X"}}},
        {"last sender gone", 2, {{"sa", "sent"}, {"D", ""}, {"r", "ra"}, {"r", "X"}}},
        {"receiver closes",
         2,
         {{"sa", "sent"}, {"K", ""}, {"sb", "closed"}, {"r", "ra"}, {"r", "X"}}},
    };
    for (const auto& script : scripts) {
        SCOPED_TRACE(script.name);
        auto [tx, rx] = support::make_bounded_queue<std::string>(script.capacity);
        // Held in an optional so that "D" can destroy the sender in the middle of a script. The
        // moved-from tx stays in scope until the iteration ends and must not count as a live
        // sender, or "last sender gone" would end in "E" instead of "X".
        std::optional<BoundedSender<std::string>> sender(std::move(tx));
        for (const auto& [step, expected] : script.steps) {
            if (step[0] == 's') {
                std::string item = step.substr(1);
                // After "D" there is no object to call, so the outcome is taken to be closed
                // without asking the queue.
                const SendStatus status = sender ? sender->try_send(item) : SendStatus::closed;
                EXPECT_STREQ(describe(status), expected.c_str()) << step;
                // A refused item stays with the caller.
                if (status != SendStatus::sent) {
                    EXPECT_EQ(item, step.substr(1));
                }
            } else if (step == "r") {
                EXPECT_EQ(describe(rx.try_receive()), expected);
            } else if (step == "C") {
                // The sender object outlives its close, so a later "s" step still asks the queue
                // and gets its own answer.
                sender->close();
            } else if (step == "D") {
                sender.reset();
            } else if (step == "K") {
                // Closing from the receiving side refuses new items but keeps the queued ones: the
                // script still reads "ra" before "X".
                rx.close();
            }
        }
    }
}

TEST(BoundedQueue, DroppingTheReceiverRefusesSendsAndFreesItems) {
    auto [tx, rx] = support::make_bounded_queue<std::shared_ptr<int>>(4);
    auto item = std::make_shared<int>(7);
    EXPECT_EQ(tx.try_send(std::shared_ptr<int>(item)), SendStatus::sent);
    // One reference is the local item, the other is the copy now held in the queue.
    EXPECT_EQ(item.use_count(), 2);
    { BoundedReceiver<std::shared_ptr<int>> gone = std::move(rx); }
    // The queued copy is destroyed along with the receiver, although tx is still alive and could
    // otherwise keep the item in storage nobody can read.
    EXPECT_EQ(item.use_count(), 1);
    EXPECT_EQ(tx.try_send(std::shared_ptr<int>(item)), SendStatus::closed);
    // The blocking send must also return at once here; with no receiver left, nothing could ever
    // end a wait.
    EXPECT_EQ(tx.send(item), SendStatus::closed);
    EXPECT_EQ(rx.try_receive().status, QueueStatus::closed) << "moved-from receiver";
}

// Several threads push through a small queue with blocking sends; one thread
// drains it with blocking receives. Nothing is lost or duplicated and each
// producer's items keep their order.
TEST(BoundedQueue, BlockingEndsAcrossThreads) {
    constexpr int kProducers = 4;
    constexpr int kItems = 2000;
    // Four places for 8000 items make the producers run into a full queue again and again, so the
    // blocking path is really used.
    auto [tx, rx] = support::make_bounded_queue<int>(4);
    std::vector<int> next(kProducers, 0);
    int received = 0;
    // The consumer owns the receiver. It alone touches next and received while it runs, and the
    // main thread reads received after the join, so neither needs a lock.
    std::thread consumer([&, rx = std::move(rx)]() mutable {
        for (;;) {
            auto got = rx.receive();
            if (got.status == QueueStatus::closed) return;
            ASSERT_EQ(got.status, QueueStatus::item);
            // Items carry their origin: 4003 is item 3 of producer 2, since 4003 / 2000 = 2 and
            // 4003 % 2000 = 3.
            const int producer = *got.item / kItems;
            EXPECT_EQ(*got.item % kItems, next[producer]++);
            ++received;
        }
    });
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        // Each producer owns a copy of the sender, released when its thread ends. The original is
        // moved into a scope that ends at once, so the queue closes after the fourth producer and
        // the consumer's loop can return.
        producers.emplace_back([p, tx = tx] {
            for (int i = 0; i < kItems; ++i)
                EXPECT_EQ(tx.send(p * kItems + i), SendStatus::sent);
        });
    }
    { auto last = std::move(tx); }
    for (auto& t : producers)
        t.join();
    consumer.join();
    EXPECT_EQ(received, kProducers * kItems);
}

TEST(BoundedQueue, BlockingWaitsEndOnStopAndOnClose) {
    {
        auto [tx, rx] = support::make_bounded_queue<int>(1);
        ASSERT_EQ(tx.try_send(1), SendStatus::sent);
        std::stop_source stop;
        std::thread stopper([&] { stop.request_stop(); });
        // The queue is full and nobody receives, so only the stop can end this send. Whether the
        // request comes before or during the wait, the result is the same: full, with 2 not
        // stored.
        EXPECT_EQ(tx.send(2, stop.get_token()), SendStatus::full);
        stopper.join();
        EXPECT_EQ(*rx.try_receive().item, 1);
        std::stop_source stop_receive;
        std::thread stopper2([&] { stop_receive.request_stop(); });
        // Taking 1 emptied the queue, so this receive has nothing to return and ends with empty,
        // not closed, because tx is still alive.
        EXPECT_EQ(rx.receive(stop_receive.get_token()).status, QueueStatus::empty);
        stopper2.join();
    }
    {
        auto [tx, rx] = support::make_bounded_queue<int>(1);
        ASSERT_EQ(tx.try_send(1), SendStatus::sent);
        std::thread closer([&rx = rx] { rx.close(); });
        // The single place is taken, so the send of 2 can end only through the receiver's close.
        EXPECT_EQ(tx.send(2), SendStatus::closed);
        closer.join();
    }
    {
        auto [tx, rx] = support::make_bounded_queue<int>(1);
        // The sender is destroyed at the end of the thread's body, which must wake a receiver
        // already blocked on the empty queue.
        std::thread dropper([tx = std::move(tx)]() mutable { auto gone = std::move(tx); });
        EXPECT_EQ(rx.receive().status, QueueStatus::closed);
        dropper.join();
    }
}

// The awaited ends: a coroutine receives what threads send, and coroutines
// send what a thread receives, both through a queue smaller than the stream.
TEST(BoundedQueueAsync, AwaitedEndsMeetThreadEnds) {
    constexpr int kItems = 3000;
    {
        auto [tx, rx] = support::make_bounded_queue<int>(3);
        std::vector<int> seen;
        asio::io_context io;
        asio::co_spawn(
            io,
            [&, rx = std::move(rx)]() mutable -> asio::awaitable<void> {
                for (;;) {
                    auto got = co_await support::async_receive(rx, asio::use_awaitable);
                    // An awaited receive waits while the queue is empty, so it completes with an
                    // item or with closed.
                    EXPECT_NE(got.status, QueueStatus::empty);
                    // Ending the coroutine takes away the context's last work, which is what lets
                    // io.run() return.
                    if (got.status == QueueStatus::closed) co_return;
                    seen.push_back(*got.item);
                }
            },
            rethrow);
        // The thread's closure owns the sender, so the queue closes when the producer finishes and
        // the coroutine gets its closed status.
        std::thread producer([tx = std::move(tx)] {
            for (int i = 0; i < kItems; ++i)
                tx.send(i);
        });
        io.run();
        producer.join();
        // The size is asserted first so that indexing seen in the loop below stays in range.
        ASSERT_EQ(seen.size(), std::size_t(kItems));
        for (int i = 0; i < kItems; ++i)
            ASSERT_EQ(seen[i], i);
    }
    {
        auto [tx, rx] = support::make_bounded_queue<int>(3);
        asio::io_context io;
        for (int c = 0; c < 2; ++c) {
            asio::co_spawn(
                io,
                [c, tx = tx]() -> asio::awaitable<void> {
                    for (int i = 0; i < kItems; ++i) {
                        auto status =
                            co_await support::async_send(tx, c * kItems + i, asio::use_awaitable);
                        EXPECT_EQ(status, SendStatus::sent);
                    }
                },
                rethrow);
        }
        { auto last = std::move(tx); }
        std::vector<int> next(2, 0);
        std::thread consumer([&, rx = std::move(rx)]() mutable {
            // The loop ends at the first result without an item, which comes once both coroutines
            // have released their sender copies.
            for (auto got = rx.receive(); got.has_item(); got = rx.receive()) {
                EXPECT_EQ(*got.item % kItems, next[*got.item / kItems]++);
            }
        });
        // Two threads run the context, so the two coroutines can be sending at the same moment.
        std::thread second([&] { io.run(); });
        io.run();
        second.join();
        consumer.join();
        // Reaching kItems on both counters shows that nothing is missing from the tail, which the
        // check of each item alone would not reveal.
        EXPECT_EQ(next, (std::vector<int>{kItems, kItems}));
    }
}

TEST(BoundedQueueAsync, CompletesOnTheHandlersExecutorNeverInline) {
    auto [tx, rx] = support::make_bounded_queue<int>(2);
    ASSERT_EQ(tx.try_send(5), SendStatus::sent);
    asio::io_context io;
    std::optional<int> got;
    std::thread::id ran_on;
    // The item 5 is already queued, so this receive could finish at once; the handler must still
    // wait until the context is run.
    support::async_receive(rx,
                           asio::bind_executor(io, [&](std::error_code ec, QueueReceived<int> r) {
                               EXPECT_FALSE(ec);
                               got = *r.item;
                               ran_on = std::this_thread::get_id();
                           }));
    EXPECT_FALSE(got) << "completed inside the initiating call";
    std::optional<SendStatus> sent;
    support::async_send(tx, 6,
                        asio::bind_executor(io, [&](std::error_code, SendStatus s) { sent = s; }));
    EXPECT_FALSE(sent);
    std::thread runner([&] { io.run(); });
    // The id is read before the join, because a joined std::thread reports the id of no thread.
    const std::thread::id runner_id = runner.get_id();
    runner.join();
    EXPECT_EQ(got, 5);
    EXPECT_EQ(ran_on, runner_id);
    EXPECT_EQ(sent, SendStatus::sent);
    // The receive took 5 and the send stored 6 behind it, so 6 is what remains.
    EXPECT_EQ(*rx.try_receive().item, 6);
}

TEST(BoundedQueueAsync, CancelledWaitsTakeAndGiveNothing) {
    for (bool ready_before_cancel : {false, true}) {
        SCOPED_TRACE(ready_before_cancel ? "cancelled after the wake-up"
                                         : "cancelled while waiting");
        auto [tx, rx] = support::make_bounded_queue<int>(1);
        asio::io_context io;

        asio::cancellation_signal cancel_receive;
        std::optional<std::error_code> received;
        support::async_receive(
            rx, asio::bind_cancellation_slot(
                    cancel_receive.slot(),
                    asio::bind_executor(io, [&](std::error_code ec, QueueReceived<int> r) {
                        received = ec;
                        EXPECT_FALSE(r.item);
                    })));
        // Lets the context do any work that is ready, so the receive is waiting on the empty queue
        // before the two cases part.
        io.poll();
        if (ready_before_cancel) {
            // The item readies the waiting receive, but the context is not being run, so the
            // cancel below still comes before the handler.
            ASSERT_EQ(tx.try_send(1), SendStatus::sent);
        }
        cancel_receive.emit(asio::cancellation_type::terminal);
        if (!ready_before_cancel) {
            ASSERT_EQ(tx.try_send(1), SendStatus::sent);
        }
        io.run();
        // The run ended for lack of work and left the context stopped; without a restart the poll
        // and run for the send would return at once.
        io.restart();
        EXPECT_EQ(received, asio::error::operation_aborted);

        // The queue is full now: a pending send, cancelled, must not add its item.
        asio::cancellation_signal cancel_send;
        std::optional<std::error_code> sent;
        support::async_send(
            tx, 2,
            asio::bind_cancellation_slot(
                cancel_send.slot(),
                asio::bind_executor(io, [&](std::error_code ec, SendStatus) { sent = ec; })));
        io.poll();
        if (ready_before_cancel) {
            // Frees the place the pending send waits for, again without running the context, so
            // that the cancel meets a send already able to proceed.
            ASSERT_EQ(*rx.try_receive().item, 1);
        }
        cancel_send.emit(asio::cancellation_type::terminal);
        io.run();
        EXPECT_EQ(sent, asio::error::operation_aborted);
        if (!ready_before_cancel) {
            EXPECT_EQ(*rx.try_receive().item, 1);
        }
        // In both orders the item 2 must be absent: the cancelled send left nothing behind.
        EXPECT_EQ(rx.try_receive().status, QueueStatus::empty);
    }
}

// A receive raced against a timer, as a connection task waits for input with
// a deadline: every item sent arrives exactly once, in order, however often
// the timer wins.
TEST(BoundedQueueAsync, ReceiveRacedAgainstATimerLosesNothing) {
    constexpr int kItems = 5000;
    auto [tx, rx] = support::make_bounded_queue<int>(8);
    std::vector<int> seen;
    asio::io_context io;
    // Two threads run the context; the coroutine is serialised by its strand,
    // from which the losing branch's cancellation is requested.
    asio::co_spawn(
        asio::make_strand(io),
        [&, rx = std::move(rx)]() mutable -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor);
            for (;;) {
                // The deadline cycles through 0, 15, 30, 45 and 60 microseconds as items arrive,
                // so that either side can win.
                timer.expires_after(std::chrono::microseconds(seen.size() % 5 * 15));
                auto won = co_await (support::async_receive(rx, asio::use_awaitable) ||
                                     timer.async_wait(asio::use_awaitable));
                // Index 1 means the timer won. The receive was cancelled, and an item it was about
                // to take must still be in the queue for the next round.
                if (won.index() == 1) continue;
                auto& got = std::get<0>(won);
                if (got.status == QueueStatus::closed) co_return;
                seen.push_back(*got.item);
            }
        },
        rethrow);
    std::thread producer([tx = std::move(tx)] {
        for (int i = 0; i < kItems; ++i) {
            tx.send(i);
            // Short pauses let the queue run dry now and then, giving the timer a chance to win.
            if (i % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    std::thread second([&] { io.run(); });
    io.run();
    second.join();
    producer.join();
    ASSERT_EQ(seen.size(), std::size_t(kItems));
    for (int i = 0; i < kItems; ++i)
        ASSERT_EQ(seen[i], i);
}

TEST(BoundedQueueAsync, ADestroyedContextLeavesTheQueueIntact) {
    auto [tx, rx] = support::make_bounded_queue<int>(1);
    auto token = std::make_shared<int>(0);
    {
        asio::io_context io;
        // The handler holds a copy of token, so the count shows whether the handler itself has
        // been destroyed.
        support::async_receive(
            rx, asio::bind_executor(io, [token](std::error_code, QueueReceived<int>) {
                ADD_FAILURE() << "ran in a destroyed context";
            }));
        io.poll();
    }
    EXPECT_EQ(token.use_count(), 1) << "the abandoned handler was not destroyed";
    // The queue must work on after the context has gone, without trying to wake the wait that died
    // with it.
    EXPECT_EQ(tx.try_send(1), SendStatus::sent);
    EXPECT_EQ(*rx.try_receive().item, 1);
}

}  // namespace
