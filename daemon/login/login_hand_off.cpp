#include "daemon/login/login_hand_off.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <asio/buffer.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>

#include "daemon/login/login_choice.h"
#include "daemon/server/blocking_pool.h"
#include "support/posix/piped_child.h"

namespace login {
namespace {

using asio::experimental::as_tuple;
using asio::generic::stream_protocol;
using namespace asio::experimental::awaitable_operators;

constexpr std::size_t kSpliceBuffer = 8192;

// What a caller is told when the fault is this host's, not the caller's;
// the log line has the whole text.
constexpr std::string_view kHostFault =
    "the login server cannot choose an account now; its log says why";
constexpr std::string_view kCannotStart = "this host cannot start sessions (runuser missing?)";

// One line on standard error in one write, so lines of concurrent
// connections do not interleave.
void log_line(std::string line) {
    line.insert(0, "orvane login: ");
    line += '\n';
    std::string_view rest(line);
    while (!rest.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::optional<std::string> requested_account(const listener::Headers& headers) {
    for (const auto& [name, value] : headers)
        if (name == "orvane-account") return value;
    return std::nullopt;
}

std::string caller_label(const json::Value& principal) {
    const json::Value* login = principal.is_object() ? principal.find("login") : nullptr;
    if (login && login->is_string()) return login->as_string();
    return "anonymous caller";
}

asio::awaitable<void> refuse(stream_protocol::socket& connection, std::string_view reason) {
    const std::string answer = listener::forbidden(reason);
    co_await asio::async_write(connection, asio::buffer(answer), as_tuple(asio::use_awaitable));
}

// Caller to bridge: the bytes that came with the head first. When the caller
// has sent everything, the bridge's input is closed so that it, and the
// account's daemon behind it, see the end and finish.
asio::awaitable<void> upstream(stream_protocol::socket& connection, std::string_view buffered,
                               asio::posix::stream_descriptor& to_child) {
    if (!buffered.empty())
        co_await asio::async_write(to_child, asio::buffer(buffered), asio::use_awaitable);
    std::array<char, kSpliceBuffer> buffer;
    for (;;) {
        auto [ec, n] = co_await connection.async_read_some(asio::buffer(buffer),
                                                           as_tuple(asio::use_awaitable));
        if (n > 0)
            co_await asio::async_write(to_child, asio::buffer(buffer, n), asio::use_awaitable);
        if (ec == asio::error::eof) {
            to_child.close();
            co_return;
        }
        if (ec) throw std::system_error(ec);
    }
}

// Bridge to caller; at the bridge's end the caller's side is half-closed.
asio::awaitable<void> downstream(asio::posix::stream_descriptor& from_child,
                                 stream_protocol::socket& connection) {
    std::array<char, kSpliceBuffer> buffer;
    for (;;) {
        auto [ec, n] = co_await from_child.async_read_some(asio::buffer(buffer),
                                                           as_tuple(asio::use_awaitable));
        if (n > 0)
            co_await asio::async_write(connection, asio::buffer(buffer, n), asio::use_awaitable);
        if (ec == asio::error::eof) {
            asio::error_code ignored;
            connection.shutdown(asio::socket_base::shutdown_send, ignored);
            co_return;
        }
        if (ec) throw std::system_error(ec);
    }
}

// Waits for the child without holding a thread: its pidfd turns readable
// when it has ended.
asio::awaitable<void> wait_for(posix::ChildProcess& child) {
    const int pidfd = ::fcntl(child.pidfd(), F_DUPFD_CLOEXEC, 0);
    if (pidfd >= 0) {
        asio::posix::stream_descriptor ended(co_await asio::this_coro::executor, pidfd);
        co_await ended.async_wait(asio::posix::descriptor_base::wait_read,
                                  as_tuple(asio::use_awaitable));
    }
    (void)child.wait();
}

}  // namespace

std::vector<std::string> bridge_command(const std::string& account, const std::string& executable) {
    // clang-format off
    return {"runuser", "-l", "-s", "/bin/sh", "-c", "exec \"$0\" bridge", "--", account, executable};
    // clang-format on
}

asio::awaitable<void> hand_off(stream_protocol::socket connection, std::string buffered,
                               listener::Headers headers, json::Value principal,
                               std::shared_ptr<const Config> config) {
    // The listener may have accepted it without: no program we start may
    // hold a caller's connection open.
    const int flags = ::fcntl(connection.native_handle(), F_GETFD);
    if (flags >= 0) ::fcntl(connection.native_handle(), F_SETFD, flags | FD_CLOEXEC);

    const std::optional<std::string> requested = requested_account(headers);
    const std::string who = caller_label(principal);

    // Named, not a temporary of the co_await expression, which GCC 12
    // destroys twice.
    auto decision = [path = config->accounts_path, requested, principal] {
        return decide(path, requested, principal);
    };
    auto decided = co_await server::run_blocking(std::move(decision));
    if (!decided.ok() || !decided->account) {
        const std::string reason = decided.ok() ? decided->reason : decided.message();
        const bool host_fault = !decided.ok() || decided->host_fault;
        log_line("refused " + who + ": " + reason);
        co_await refuse(connection, host_fault ? kHostFault : std::string_view(reason));
        co_return;
    }
    const std::string account = *decided->account;

    posix::PipedChildRequest request;
    request.argv = bridge_command(account, config->executable);
    request.pipe_stderr = false;
    auto started = posix::spawn_piped(request);
    if (!started.ok()) {
        log_line("cannot run runuser for " + account + ": " + started.message());
        co_await refuse(connection, kCannotStart);
        co_return;
    }
    posix::PipedChild& child = *started;
    log_line(who + " -> " + account);

    auto [wrote, n] = co_await asio::async_write(
        connection, asio::buffer(listener::kSwitchingProtocols), as_tuple(asio::use_awaitable));
    (void)n;
    if (wrote) co_return;  // the bridge reads the end of its input and finishes

    const auto executor = co_await asio::this_coro::executor;
    asio::posix::stream_descriptor to_child(executor, child.in().release());
    asio::posix::stream_descriptor from_child(executor, child.out().release());
    try {
        co_await (upstream(connection, buffered, to_child) && downstream(from_child, connection));
    } catch (const std::exception&) {
        // A failed read or write ends the splice; it is not reported.
    }
    asio::error_code ignored;
    to_child.close(ignored);
    from_child.close(ignored);
    co_await wait_for(child.process());
    connection.close(ignored);
}

}  // namespace login
