#include "daemon/server/main_loop.h"

#include <poll.h>
#include <unistd.h>

#include <asio/any_io_executor.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <exception>

#include "daemon/server/connection.h"
#include "daemon/server/run_time.h"
#include "daemon/terminals/pty.h"
#include "daemon/terminals/restore.h"
#include "support/json/value.h"
#include "support/os_error.h"

namespace startup {

namespace {

// What the loop's tasks share; they all run on the loop's strand.
struct LoopState {
    explicit LoopState(MainLoop loop)
        : parts(std::move(loop)), timer(parts.listener.get_executor()) {}
    MainLoop parts;
    asio::steady_timer timer;
    bool ending = false;
    bool idle = false;
    // A connection came in since the last idle tick. It is no client until
    // its hello is done, and a daemon leaving at that tick would drop it, so
    // the tick after a connection never ends the daemon.
    std::atomic<bool> accepted_since_tick{false};
};

void connection_ended(std::exception_ptr failure) {
    if (!failure) return;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane-daemon connection failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "orvane-daemon connection failed\n");
    }
}

// Running out of descriptors or memory fails every accept until something is
// released; a short pause keeps that from spinning a processor.
bool lacks_resources(const asio::error_code& ec) {
    const int e = ec.value();
    return ec.category() == asio::system_category() &&
           (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM);
}

asio::awaitable<void> accept_clients(std::shared_ptr<LoopState> state) {
    auto& listener = state->parts.listener;
    while (!state->ending) {
        // A strand per connection: its task and the tasks it starts never run
        // at the same time.
        asio::any_io_executor connection_executor =
            asio::make_strand(state->parts.run_time->next());
        auto [ec, stream] = co_await listener.async_accept(
            connection_executor, asio::experimental::as_tuple(asio::use_awaitable));
        if (state->ending) co_return;
        if (ec) {
            if (lacks_resources(ec)) {
                asio::steady_timer pause(listener.get_executor(), std::chrono::milliseconds(100));
                co_await pause.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
            }
            continue;
        }
        auto executor = stream.get_executor();
        state->accepted_since_tick = true;
        asio::co_spawn(executor,
                       server::handle(std::move(stream), state->parts.terminals, json::Value()),
                       connection_ended);
    }
}

// A client that connected but is still in the listener's queue.
bool connection_waiting(asio::local::stream_protocol::acceptor& listener) {
    pollfd waiting{listener.native_handle(), POLLIN, 0};
    return ::poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN) != 0;
}

asio::awaitable<void> watch_idle(std::shared_ptr<LoopState> state) {
    // Ticks come at whole periods from the start of the loop, however long an
    // idle test takes.
    auto next = std::chrono::steady_clock::now();
    while (!state->ending) {
        next += state->parts.tick;
        state->timer.expires_at(next);
        auto [ec] =
            co_await state->timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        if (ec || state->ending) co_return;
        const bool fresh_connection = state->accepted_since_tick.exchange(false);
        if (!fresh_connection && !connection_waiting(state->parts.listener) &&
            state->parts.terminals->idle()) {
            state->idle = true;
            state->parts.stop_signals->cancel();
            co_return;
        }
    }
}

}  // namespace

asio::awaitable<Result<void>> run_main_loop(MainLoop loop) {
    auto state = std::make_shared<LoopState>(std::move(loop));
    auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(executor, accept_clients(state), connection_ended);
    if (state->parts.exit_when_idle) asio::co_spawn(executor, watch_idle(state), connection_ended);

    // Ends on SIGTERM or SIGINT, or when the idle watch cancels this wait.
    for (;;) {
        auto [ec, signal] = co_await state->parts.stop_signals->async_wait(
            asio::experimental::as_tuple(asio::use_awaitable));
        if (!ec || state->idle) break;
    }

    state->ending = true;
    // The last second of layout changes is not lost to the exit.
    if (state->parts.saver) state->parts.saver->flush();
    Result<void> removed;
    if (::unlink(state->parts.socket_path.c_str()) != 0)
        removed =
            fail("cannot remove " + state->parts.socket_path + ": " + support::os_error_text(errno),
                 errno);
    asio::error_code ignored;
    state->parts.listener.close(ignored);
    state->timer.cancel();
    state->parts.stop_signals->cancel();
    co_return removed;
}

}  // namespace startup
