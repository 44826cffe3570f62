// One wait on several sources at once: a loop serving two queues and a
// broadcast, as a connection does, must never miss a wake-up nor take
// anything by waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/bind_executor.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/bounded_queue.h"
#include "support/broadcast_async.h"
#include "support/tests/rethrow.h"

namespace {

using support::BroadcastSender;
using support::QueueStatus;
using support::ReceiveStatus;

using support::testing::rethrow;

// The sources one wait covers, each pair holding the sender first and the receiver second. tx must
// be declared before rx, because members are initialised in declaration order and rx subscribes to
// tx.
struct Sources {
    std::pair<support::BoundedSender<int>, support::BoundedReceiver<int>> first =
        support::make_bounded_queue<int>(4);
    std::pair<support::BoundedSender<int>, support::BoundedReceiver<int>> second =
        support::make_bounded_queue<int>(4);
    BroadcastSender<int> tx{8};
    support::BroadcastReceiver<int> rx = tx.subscribe();
};

// Completes with the error code once woken; `done` tells whether it has.
struct Waiting {
    // Empty until the handler runs. Afterwards a zero code means a normal wake-up, so the tests
    // check both that a value is present and that the code in it is false.
    std::optional<std::error_code> done;
};

// The handler keeps a reference to w, so w must outlive any run of io. It is bound to io's
// executor, which is what lets the tests decide when it may run. The default slot is unconnected,
// so such a wait cannot be cancelled.
void start_wait(asio::io_context& io, Sources& s, Waiting& w, asio::cancellation_slot slot = {}) {
    support::async_wait_any(
        asio::bind_cancellation_slot(
            slot, asio::bind_executor(io, [&w](std::error_code ec) { w.done = ec; })),
        support::readiness(s.first.second), support::readiness(s.second.second),
        support::readiness(s.rx));
}

TEST(AsyncWaitAny, WakesForEachSourceOutsideTheSenderAndTakesNothing) {
    struct Case {
        const char* name;
        void (*make_ready)(Sources&);
        bool before_start;
    };
    const Case cases[] = {
        {"first queue", [](Sources& s) { (void)s.first.first.try_send(1); }, false},
        {"second queue", [](Sources& s) { (void)s.second.first.try_send(2); }, false},
        {"broadcast", [](Sources& s) { s.tx.send(3); }, false},
        {"queue closed", [](Sources& s) { s.second.first.close(); }, false},
        {"broadcast closed", [](Sources& s) { s.tx.close(); }, false},
        {"ready already", [](Sources& s) { s.tx.send(4); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sources s;
        asio::io_context io;
        Waiting w;
        if (c.before_start) c.make_ready(s);
        start_wait(io, s, w);
        EXPECT_FALSE(w.done) << "never completes inside the call";
        if (!c.before_start) {
            // The pending wait has to count as outstanding work here. Had poll() found none, the
            // context would be stopped, and the run() below would return without calling the
            // handler.
            io.poll();
            EXPECT_FALSE(w.done) << "nothing was ready";
            c.make_ready(s);
            EXPECT_FALSE(w.done) << "never completes inside the sender";
        }
        io.run();
        ASSERT_TRUE(w.done);
        EXPECT_FALSE(*w.done);
    }
    // Nothing was taken by the wait.
    Sources s;
    asio::io_context io;
    Waiting w;
    // Two sources become ready during a single wait, and both items must still be there to receive
    // afterwards.
    start_wait(io, s, w);
    (void)s.first.first.try_send(7);
    s.tx.send(8);
    io.run();
    ASSERT_TRUE(w.done);
    auto queued = s.first.second.try_receive();
    ASSERT_EQ(queued.status, QueueStatus::item);
    EXPECT_EQ(*queued.item, 7);
    auto sent = s.rx.try_receive();
    ASSERT_EQ(sent.status, ReceiveStatus::item);
    EXPECT_EQ(*sent.item, 8);
}

TEST(AsyncWaitAny, CancelledOrAbandonedWaitsEndCleanly) {
    {
        Sources s;
        asio::io_context io;
        asio::cancellation_signal cancel;
        Waiting w;
        start_wait(io, s, w, cancel.slot());
        io.poll();
        // Emitting only requests the cancellation; the handler gets operation_aborted when the
        // context runs.
        cancel.emit(asio::cancellation_type::terminal);
        io.run();
        ASSERT_TRUE(w.done);
        EXPECT_EQ(*w.done, asio::error::operation_aborted);
        // Withdrawn from every source: later sends wake nobody and stay put.
        (void)s.first.first.try_send(1);
        s.tx.send(2);
        EXPECT_EQ(s.first.second.try_receive().status, QueueStatus::item);
        EXPECT_EQ(s.rx.try_receive().status, ReceiveStatus::item);
    }
    {
        Sources s;
        Waiting w;
        {
            // The context is destroyed with the wait still pending, while s and w live on in the
            // outer scope. The sends that follow must not reach anything that belonged to the
            // context.
            asio::io_context io;
            start_wait(io, s, w);
            io.poll();
        }
        EXPECT_FALSE(w.done) << "a destroyed context runs no handler";
        (void)s.second.first.try_send(1);
        s.tx.send(2);
        EXPECT_EQ(s.second.second.try_receive().status, QueueStatus::item);
    }
}

// Senders on threads, one loop that waits on all three and then polls them
// on a multi-threaded context: every item arrives, none twice.
TEST(AsyncWaitAny, APollingLoopLosesNoWakeUp) {
    constexpr int kItems = 3000;
    Sources s;
    asio::io_context io;
    // Three threads run the context, but the coroutine resumes on this strand, so its steps do not
    // overlap and its vectors and flags need no lock.
    auto strand = asio::make_strand(io);
    std::vector<int> first, second, broadcast;
    std::uint64_t missed = 0;
    asio::co_spawn(
        strand,
        [&]() -> asio::awaitable<void> {
            bool first_open = true, second_open = true, broadcast_open = true;
            // Each pass drains all three sources before it considers waiting, since a wait only
            // reports readiness and hands over no item.
            while (first_open || second_open || broadcast_open) {
                bool any = false;
                for (;;) {
                    auto got = s.first.second.try_receive();
                    if (got.status == QueueStatus::closed) first_open = false;
                    if (got.status != QueueStatus::item) break;
                    first.push_back(*got.item);
                    any = true;
                }
                for (;;) {
                    auto got = s.second.second.try_receive();
                    if (got.status == QueueStatus::closed) second_open = false;
                    if (got.status != QueueStatus::item) break;
                    second.push_back(*got.item);
                    any = true;
                }
                for (;;) {
                    auto got = s.rx.try_receive();
                    if (got.status == ReceiveStatus::closed) broadcast_open = false;
                    // A lagged result adds to the count but ends this drain without setting any.
                    // If the other sources were empty too, the loop goes on to wait while the
                    // broadcast may still hold items, so that wait must see them as ready.
                    if (got.status == ReceiveStatus::lagged) missed += got.missed;
                    if (got.status != ReceiveStatus::item) break;
                    broadcast.push_back(*got.item);
                    any = true;
                }
                // Items may have arrived in a source already passed over in this round, so poll
                // again until a full pass finds nothing.
                if (any) continue;
                // The last source may have been found closed in this very pass, and the loop
                // condition is not checked again before the wait.
                if (!first_open && !second_open && !broadcast_open) break;
                co_await support::async_wait_any(
                    asio::use_awaitable, support::readiness(s.first.second),
                    support::readiness(s.second.second), support::readiness(s.rx));
            }
        },
        rethrow);
    // Started after co_spawn, so the context already has work; run() on an idle context would
    // return at once.
    std::vector<std::thread> runners;
    for (int i = 0; i < 3; ++i)
        runners.emplace_back([&] { io.run(); });
    // The sender moves into the thread's closure and is destroyed with it. Nothing here calls
    // close(), so that destruction is what must report the queue as closed and let the loop end.
    // The result of send is dropped although all 3000 items are expected through a queue of 4, so
    // send has to wait for room.
    std::thread a([&, tx = std::move(s.first.first)] {
        for (int i = 0; i < kItems; ++i)
            (void)tx.send(i);
    });
    std::thread b([&, tx = std::move(s.second.first)] {
        for (int i = 0; i < kItems; ++i)
            (void)tx.send(i);
    });
    std::thread c([&, tx = std::move(s.tx)] {
        for (int i = 0; i < kItems; ++i) {
            tx.send(i);
            // Sending to the broadcast does not wait for the receiver, so an occasional yield
            // gives the loop a chance to keep up.
            if (i % 8 == 0) std::this_thread::yield();
        }
    });
    a.join();
    b.join();
    c.join();
    // The runners return once the coroutine has finished. Joining them first makes it sound to
    // read the vectors and the count from this thread.
    for (auto& r : runners)
        r.join();

    std::vector<int> all(kItems);
    for (int i = 0; i < kItems; ++i)
        all[static_cast<std::size_t>(i)] = i;
    // Comparing with the full sequence catches loss, repetition and reordering at once.
    EXPECT_EQ(first, all);
    EXPECT_EQ(second, all);
    // The broadcast may overtake a slow loop; what it did not deliver it
    // reported, and what it delivered is in order.
    EXPECT_EQ(broadcast.size() + missed, all.size());
    EXPECT_TRUE(std::is_sorted(broadcast.begin(), broadcast.end()));
}

}  // namespace
