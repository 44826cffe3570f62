/*
 * Opens the listening sockets for a Listen value and runs one accept loop per socket, each
 * accepted connection getting a coroutine of its own. start sends plain addresses straight to
 * start_anonymous; the other two forms first need a status from Tailscale that says this machine
 * is online. Problems found while starting come back as a Result, whereas a running loop rests
 * after a failed accept and tries again. Every loop has its own Gate, and a connection must get a
 * ticket from it before it is served. Only the Serve listener can be stopped.
 */
#include "daemon/network/extra_listeners.h"

#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "daemon/network/admission.h"
#include "daemon/network/serve_socket.h"
#include "daemon/network/tailscale_tool.h"
#include "daemon/server/awaited_tuple.h"
#include "support/json/parser.h"
#include "support/os_error.h"
#include "support/posix/fd.h"

namespace listener {

namespace {

using awaited::kTuple;
constexpr std::string_view kNeedTailscale =
    "network listeners need Tailscale running and signed in";

void say(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// The login server still limits anonymous callers to certain accounts, while the daemon target
// gives them this user's shell, hence the much stronger text.
std::string anonymous_warning(const Target& target, const std::string& address) {
    if (std::holds_alternative<LoginTarget>(target))
        return "orvane login server: anonymous callers on " + address +
               " get only accounts that list \"anonymous\"";
    return "WARNING: orvane-daemon gives a shell as this user to ANYONE who reaches " + address +
           "; use it only on a network you fully control";
}

// A TCP listener on `address`, as the system reports a failure.
Result<posix::Fd> bind_tcp(const SocketAddress& address) {
    // Close-on-exec keeps programs started by this process from inheriting the listening socket.
    posix::Fd fd(::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return support::os_error(errno);
    // Lets a restarted daemon bind its port again while connections of the previous run linger in
    // TIME_WAIT. The result is not checked; a port that cannot be had shows up in bind.
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The error keeps its errno value, which start_tailnet compares with EADDRNOTAVAIL.
    if (::bind(fd.get(), address.get(), address.length) != 0) return support::os_error(errno);
    if (::listen(fd.get(), SOMAXCONN) != 0) return support::os_error(errno);
    return fd;
}

// The local end of a socket: for a listener the port the system really chose, for an accepted
// connection the address the caller reached. If the call fails the storage stays zeroed, so port()
// gives 0 and ip_text() an empty string.
SocketAddress bound_address(int fd) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    return SocketAddress::from(reinterpret_cast<sockaddr*>(&storage), length);
}

// The remote end of an accepted connection. serve_tailnet looks up its IP text with whois and uses
// it together with the local end to find the uid of a caller on this machine.
SocketAddress peer_address(int fd) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    return SocketAddress::from(reinterpret_cast<sockaddr*>(&storage), length);
}

// After a failed accept (no descriptor left, say) the loop rests before
// trying again, so that it does not spin.
template <typename Acceptor>
asio::awaitable<void> rest(Acceptor& acceptor) {
    // Runs on the acceptor's own executor, so the loop goes on where it was. At 100 ms a lasting
    // failure costs about ten attempts a second.
    asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(100));
    co_await pause.async_wait(kTuple);
}

// Completion handler for co_spawn, which passes a null pointer when the coroutine ended normally.
// The exception is rethrown only to get at its message and is caught again here, so it does not
// escape into the thread that runs the executor.
void log_failure(std::exception_ptr failure) {
    if (!failure) return;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane-daemon listener failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "orvane-daemon listener failed\n");
    }
}

// The connection task's outcome is its own; only a fault in our code is told.
void connection_ended(std::exception_ptr failure) {
    log_failure(failure);
}

using Tcp = asio::ip::tcp;

// One self record is shared by the loops of all tailnet addresses. It is filled before the first
// loop starts and is const from then on, so the loops read it without a lock.
struct TailnetListener {
    std::shared_ptr<const TailnetSelf> self;
    bool allow_identified = false;
};

// One accept loop for a TCP listener: tailnet callers when `tailnet` is set,
// anonymous callers otherwise.
asio::awaitable<void> accept_tcp(std::shared_ptr<Tcp::acceptor> acceptor, Executors executors,
                                 Target target, std::optional<TailnetListener> tailnet) {
    // Made per loop, so a flood on one address does not use up the places of another. Shared
    // ownership lets tickets refer to it from the connection coroutines.
    auto gate = std::make_shared<Gate>();
    for (;;) {
        // Each connection gets its own strand, on which both its socket and its coroutine run, so
        // its handlers do not overlap even if several threads run the executor.
        auto executor = asio::make_strand(executors());
        auto [ec, socket] = co_await acceptor->async_accept(executor, kTuple);
        if (ec) {
            co_await rest(*acceptor);
            continue;
        }
        // Taken before the coroutine is spawned, so a caller over the limit costs no more than the
        // accept.
        auto ticket = Gate::enter(gate);
        if (!ticket) continue;  // full: the socket closes here
        // Keystrokes and their echoes are small writes that must not wait
        // for the previous one's acknowledgement.
        std::error_code ignored;
        // A failure only costs latency, so the connection goes on.
        socket.set_option(Tcp::no_delay(true), ignored);
        server::Stream stream(std::move(socket));
        if (tailnet) {
            // Both ends are read before the call below, because the stream is moved away among its
            // arguments and their order of evaluation is not fixed.
            const auto peer = peer_address(stream.native_handle());
            const auto local = bound_address(stream.native_handle());
            // Spawned rather than awaited: a slow whois look-up or handshake must not keep the
            // loop from accepting the next caller.
            asio::co_spawn(executor,
                           serve_tailnet(std::move(stream), std::move(*ticket), peer, local, target,
                                         tailnet->self, tailnet->allow_identified),
                           connection_ended);
        } else {
            asio::co_spawn(executor, serve_anonymous(std::move(stream), std::move(*ticket), target),
                           connection_ended);
        }
    }
}

std::shared_ptr<Tcp::acceptor> tcp_acceptor(const asio::any_io_executor& executor,
                                            const SocketAddress& address, posix::Fd fd) {
    auto acceptor = std::make_shared<Tcp::acceptor>(executor);
    // The acceptor takes over the descriptor, hence release(). The protocol named here has to
    // match the family the socket was created with.
    acceptor->assign(address.family() == AF_INET6 ? Tcp::v6() : Tcp::v4(), fd.release());
    return acceptor;
}

Result<void> start_anonymous(const Executors& executors, const Target& target,
                             const SocketAddress& address, bool allow_anonymous) {
    // Refused before binding, so without the flag the port is never opened.
    if (!allow_anonymous)
        return fail("a plain listener on " + address.text() +
                    " cannot tell callers apart; add --allow-anonymous if you really mean it");
    auto fd = bind_tcp(address);
    if (!fd) return fd.error();
    // Said only after the bind succeeded, and with the address as it was asked for; with port 0
    // the next line adds the real one.
    say(anonymous_warning(target, address.text()));
    // Whoever asked for any free port learns which one it got.
    if (address.port() == 0) say("orvane-daemon listening on " + bound_address(fd->get()).text());
    auto executor = executors();
    asio::co_spawn(executor,
                   accept_tcp(tcp_acceptor(executor, address, std::move(*fd)), executors, target,
                              std::nullopt),
                   log_failure);
    return {};
}

Result<void> start_tailnet(const Executors& executors, const Target& target, std::uint16_t port,
                           const json::Value& self, bool allow_identified) {
    // The loops outlive this call, so they get a copy of the record and not a reference into the
    // caller's status.
    auto shared = std::make_shared<TailnetSelf>();
    shared->self = self;
    std::vector<SocketAddress> addresses;
    // A missing or malformed list simply leaves addresses empty, which is reported below. Single
    // entries that are not IP addresses are skipped.
    if (const json::Value* ips = self.find("TailscaleIPs"); ips && ips->is_array()) {
        for (const auto& ip : ips->as_array()) {
            if (!ip.is_string()) continue;
            auto parsed = parse_ip(ip.as_string());
            if (!parsed) continue;
            // Stored as ip_text() writes it and not as Tailscale did, because serve_tailnet
            // compares it as a string with the caller's ip_text(). "0:0::1", for example, is
            // stored as "::1".
            shared->addresses.push_back(parsed->ip_text());
            auto with_port = *parsed;
            // parse_ip leaves the port 0, and the field to fill depends on the family.
            if (with_port.family() == AF_INET)
                reinterpret_cast<sockaddr_in*>(&with_port.storage)->sin_port = htons(port);
            else
                reinterpret_cast<sockaddr_in6*>(&with_port.storage)->sin6_port = htons(port);
            addresses.push_back(with_port);
        }
    }
    if (addresses.empty()) return fail("Tailscale reports no addresses for this machine");
    bool bound = false;
    for (const auto& address : addresses) {
        auto fd = bind_tcp(address);
        if (!fd) {
            // Only an address that no local interface has is tolerated, and the next one is tried.
            // Anything else, such as a port already in use, ends the start with that error.
            if (fd.error().code != EADDRNOTAVAIL) return fd.error();
            say("orvane-daemon cannot listen on tailnet " + address.text() +
                " (userspace networking?); use tailnet-serve:// there");
            continue;
        }
        say("orvane-daemon listening on tailnet " + address.text());
        auto executor = executors();
        asio::co_spawn(executor,
                       accept_tcp(tcp_acceptor(executor, address, std::move(*fd)), executors,
                                  target, TailnetListener{shared, allow_identified}),
                       log_failure);
        bound = true;
    }
    // Reached only when every address failed with EADDRNOTAVAIL.
    if (!bound) return fail("no Tailscale address of this machine can be bound");
    return {};
}

// Listens on the Serve socket until stop() is called. The accept loop holds a shared_ptr to the
// object, so it lives on when the starter drops its own. The acceptor sits on a strand where the
// loop runs and where stop() posts the close, so the two never touch it at once.
class UnixServeListener final : public ServeListener,
                                public std::enable_shared_from_this<UnixServeListener> {
  public:
    using Acceptor = asio::local::stream_protocol::acceptor;
    UnixServeListener(asio::any_io_executor executor, posix::Fd fd)
        : acceptor_(asio::make_strand(executor)) {
        acceptor_.assign(asio::local::stream_protocol(), fd.release());
    }

    // The flag is set before the close is posted: the close ends the pending accept with an error,
    // and the loop must then see stopped_ or it would rest and retry. The posted task keeps the
    // object alive until it has run. Needs an object owned by a shared_ptr.
    void stop() override {
        stopped_ = true;
        asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
            std::error_code ignored;
            self->acceptor_.close(ignored);
        });
    }

    asio::any_io_executor executor() { return acceptor_.get_executor(); }

    // Holds the listener until it is stopped.
    static asio::awaitable<void> accept(std::shared_ptr<UnixServeListener> self,
                                        Executors executors, Target target,
                                        std::shared_ptr<OwnerCell> owner, bool allow_identified) {
        auto gate = std::make_shared<Gate>();
        while (!self->stopped_) {
            auto executor = asio::make_strand(executors());
            auto [ec, socket] = co_await self->acceptor_.async_accept(executor, kTuple);
            // Tested before ec, since a stop normally arrives as a failed accept. A connection
            // accepted just as the stop came is dropped too.
            if (self->stopped_) co_return;
            if (ec) {
                // A stop during this pause is noticed by the loop condition, at most about 100 ms
                // later.
                co_await rest(self->acceptor_);
                continue;
            }
            auto ticket = Gate::enter(gate);
            if (!ticket) continue;
            // The owner cell is passed on as a pointer and read for each connection, not once per
            // listener.
            asio::co_spawn(executor,
                           serve_serve(server::Stream(std::move(socket)), std::move(*ticket),
                                       target, owner, allow_identified),
                           connection_ended);
        }
    }

  private:
    Acceptor acceptor_;
    // Atomic because stop() may run on another thread than the loop.
    std::atomic<bool> stopped_{false};
};

}  // namespace

std::optional<std::string> whoami() {
    return hosts::tailscale({"status", "--json"});
}

// Does not ask Tailscale for its status; start() does that before it calls here. The returned
// pointer is needed only to stop the listener.
Result<std::shared_ptr<ServeListener>> start_serve(const Executors& executors,
                                                   const std::string& path,
                                                   std::shared_ptr<OwnerCell> owner, Target target,
                                                   bool allow_identified) {
    auto fd = bind_serve_socket(path);
    if (!fd) return fd.error();
    say("orvane-daemon listening for Tailscale Serve on " + path);
    auto listener = std::make_shared<UnixServeListener>(executors(), std::move(*fd));
    // Must run on the listener's strand, because stop() closes the acceptor there.
    asio::co_spawn(listener->executor(),
                   UnixServeListener::accept(listener, executors, std::move(target),
                                             std::move(owner), allow_identified),
                   log_failure);
    return std::shared_ptr<ServeListener>(listener);
}

Result<void> start(const Executors& executors, Target target, const Listen& listen,
                   bool allow_identified, bool allow_anonymous) {
    // Returns before the Tailscale tool is run, so a plain listener works without Tailscale.
    if (const auto* anonymous = std::get_if<Anonymous>(&listen))
        return start_anonymous(executors, target, anonymous->address, allow_anonymous);

    auto output = whoami();
    // No output, bad JSON, a missing "Self" and a missing "Online" all end as a null pointer and
    // so in the same message. self points into status, which must stay alive until the end of this
    // function.
    auto status = output ? json::parse(*output) : Result<json::Value>(fail("no status"));
    const json::Value* self = status ? status->find("Self") : nullptr;
    const json::Value* online = self ? self->find("Online") : nullptr;
    if (!online || !online->is_bool() || !online->as_bool())
        return fail(std::string(kNeedTailscale));

    if (const auto* serve = std::get_if<Serve>(&listen)) {
        // The listener pointer is dropped on success: nobody stops this one, and its accept loop
        // keeps it alive.
        auto started =
            start_serve(executors, serve->path, std::make_shared<OwnerCell>(owner_login(*status)),
                        target, allow_identified);
        if (!started) return started.error();
        return {};
    }
    // The other two alternatives have returned by now, so std::get cannot throw.
    return start_tailnet(executors, target, std::get<Tailnet>(listen).port, *self,
                         allow_identified);
}

}  // namespace listener
