/*
 * Exercises a single-use slot that carries one value from a sender to a receiver, taken by
 * polling, by blocking on a thread or by awaiting in asio. The tests tell three outcomes apart:
 * empty (nothing yet), value, and closed (nothing will come). They also pin down who keeps the
 * value: it survives the sender's departure, a cancelled wait and a destroyed io_context, but goes
 * with the receiver.
 */
#include "support/oneshot.h"

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/bind_executor.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using support::OneshotReceiver;
using support::OneshotSender;
using support::SlotStatus;
using support::SlotTaken;
using namespace asio::experimental::awaitable_operators;

TEST(Oneshot, SetOnceTakeOnce) {
    auto [tx, rx] = support::make_oneshot<std::string>();
    EXPECT_EQ(rx.try_take().status, SlotStatus::empty);
    EXPECT_TRUE(tx.set("first"));
    // The refused second set must not overwrite the first value, which the take below still
    // returns.
    EXPECT_FALSE(tx.set("second"));
    auto got = rx.try_take();
    ASSERT_EQ(got.status, SlotStatus::value);
    EXPECT_EQ(*got.value, "first");
    // Once the value is out, the slot reports closed rather than empty, so a poller knows to stop
    // asking.
    EXPECT_EQ(rx.try_take().status, SlotStatus::closed);
    EXPECT_EQ(rx.take().status, SlotStatus::closed) << "must not block once taken";
}

TEST(Oneshot, EitherSideLeavingClosesTheSlot) {
    {
        auto [tx, rx] = support::make_oneshot<int>();
        { auto gone = std::move(tx); }
        EXPECT_EQ(rx.try_take().status, SlotStatus::closed);
    }
    {
        // A value set before the sender left is still delivered.
        auto [tx, rx] = support::make_oneshot<int>();
        EXPECT_TRUE(tx.set(4));
        { auto gone = std::move(tx); }
        EXPECT_EQ(*rx.take().value, 4);
    }
    {
        auto [tx, rx] = support::make_oneshot<std::shared_ptr<int>>();
        // The use count shows where the value lives: 1 for this local, 2 while the slot holds its
        // copy, and 1 again once the receiver is destroyed.
        auto value = std::make_shared<int>(1);
        EXPECT_FALSE(tx.receiver_gone());
        EXPECT_TRUE(tx.set(value));
        { auto gone = std::move(rx); }
        EXPECT_EQ(value.use_count(), 1) << "an untaken value is freed with the receiver";
        EXPECT_TRUE(tx.receiver_gone());
        EXPECT_FALSE(tx.set(value));
    }
}

TEST(Oneshot, BlockingTakeAcrossThreads) {
    {
        auto [tx, rx] = support::make_oneshot<int>();
        // The set may run before or after take() starts to wait; both orders must give 42.
        std::thread setter([tx = std::move(tx)]() mutable { tx.set(42); });
        EXPECT_EQ(*rx.take().value, 42);
        setter.join();
    }
    {
        auto [tx, rx] = support::make_oneshot<int>();
        // Moving the sender into a local ends it inside the thread, which has to wake a take()
        // that is already blocked.
        std::thread dropper([tx = std::move(tx)]() mutable { auto gone = std::move(tx); });
        EXPECT_EQ(rx.take().status, SlotStatus::closed);
        dropper.join();
    }
    {
        auto [tx, rx] = support::make_oneshot<int>();
        std::stop_source stop;
        std::thread stopper([&] { stop.request_stop(); });
        // The sender is still alive and has set nothing, so only the stop request can end this
        // take. The result is empty, not closed, and the slot stays usable for the set that
        // follows.
        EXPECT_EQ(rx.take(stop.get_token()).status, SlotStatus::empty);
        stopper.join();
        EXPECT_TRUE(tx.set(1));
        EXPECT_EQ(*rx.try_take().value, 1);
    }
}

TEST(OneshotAsync, AwaitedValueOrClose) {
    for (bool set : {true, false}) {
        auto [tx, rx] = support::make_oneshot<int>();
        asio::io_context io;
        std::optional<SlotTaken<int>> got;
        asio::co_spawn(
            io,
            [&, rx = std::move(rx)]() mutable -> asio::awaitable<void> {
                got = co_await support::async_take(rx, asio::use_awaitable);
            },
            [](std::exception_ptr e) {
                if (e) std::rethrow_exception(e);
            });
        // When set is false, the thread ends without a value and the sender is destroyed with the
        // closure, so the awaiting coroutine must wake with closed.
        std::thread other([set, tx = std::move(tx)]() mutable {
            if (set) tx.set(9);
        });
        io.run();
        other.join();
        // An unset optional would mean that run() returned before the coroutine got past its
        // co_await.
        ASSERT_TRUE(got);
        if (set) {
            EXPECT_EQ(got->value, 9);
        } else {
            EXPECT_EQ(got->status, SlotStatus::closed);
        }
    }
}

// An answer that arrives while its wait is being cancelled (a deadline
// winning a race) stays in the slot.
TEST(OneshotAsync, CancelledTakeLeavesTheValue) {
    // Both orders of set and cancel must end alike: the handler gets operation_aborted without a
    // value, and the 3 can still be taken afterwards.
    for (bool set_before_cancel : {false, true}) {
        auto [tx, rx] = support::make_oneshot<int>();
        asio::io_context io;
        asio::cancellation_signal cancel;
        std::optional<std::error_code> result;
        support::async_take(
            rx,
            asio::bind_cancellation_slot(
                cancel.slot(), asio::bind_executor(io, [&](std::error_code ec, SlotTaken<int> t) {
                    result = ec;
                    EXPECT_FALSE(t.value);
                })));
        // Since poll() never blocks, the wait is still pending when the signal is emitted below.
        io.poll();
        if (set_before_cancel) tx.set(3);
        cancel.emit(asio::cancellation_type::terminal);
        if (!set_before_cancel) tx.set(3);
        io.run();
        EXPECT_EQ(result, asio::error::operation_aborted);
        EXPECT_EQ(rx.try_take().value, 3);
    }
}

TEST(OneshotAsync, DeadlineRaceAndDestroyedContext) {
    auto slot = support::make_oneshot<int>();
    auto& tx = slot.first;
    auto& rx = slot.second;
    bool timed_out = false;
    {
        asio::io_context io;
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                asio::steady_timer timer(co_await asio::this_coro::executor,
                                         std::chrono::milliseconds(1));
                // The || operator cancels the loser and returns a variant indexed by the winner.
                // Nothing is ever set here, so the 1 ms timer wins with index 1 and the take is
                // cancelled.
                auto won = co_await (support::async_take(rx, asio::use_awaitable) ||
                                     timer.async_wait(asio::use_awaitable));
                timed_out = won.index() == 1;
            },
            [](std::exception_ptr e) {
                if (e) std::rethrow_exception(e);
            });
        io.run();
    }
    EXPECT_TRUE(timed_out);
    auto token = std::make_shared<int>(0);
    {
        asio::io_context io;
        // This wait is never completed: the block ends with the handler still pending, and the
        // context's destruction has to discard it without calling it.
        support::async_take(rx, asio::bind_executor(io, [token](std::error_code, SlotTaken<int>) {
                                ADD_FAILURE() << "ran in a destroyed context";
                            }));
        io.poll();
    }
    // Only the local copy of the token is left, which shows that the handler was destroyed
    // together with its context.
    EXPECT_EQ(token.use_count(), 1);
    // Neither the cancelled wait nor the abandoned one used up the slot, so a set and a take still
    // work.
    EXPECT_TRUE(tx.set(8));
    EXPECT_EQ(rx.try_take().value, 8);
}

}  // namespace
