/*
 * Pairs a child process with a unix socket listener and keeps at most one such pair in a
 * process-wide record. switch_serve() takes the record's asynchronous lock, tears down an old pair
 * through stop(), then starts the listener, the helper and a StatusReader in that order. The
 * reader is a coroutine that turns each JSON line of the helper's output into the shared status
 * value and hands its login to the owner cell the listener was given. status() copies that value
 * under a plain mutex, and logout() writes to the helper's input under the same asynchronous lock
 * as a switch.
 */
#include "daemon/network/tsnet.h"

#include <signal.h>
#include <unistd.h>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/execution/context.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/query.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "daemon/network/async_mutex.h"
#include "daemon/network/extra_listeners.h"
#include "daemon/network/listener_connection.h"
#include "daemon/server/awaited_tuple.h"
#include "daemon/server/blocking_pool.h"
#include "support/json/parser.h"
#include "support/json/utf8.h"
#include "support/os_error.h"
#include "support/posix/piped_child.h"
#include "support/white_space.h"

namespace tsnet {

namespace {

namespace fs = std::filesystem;
using awaited::kTuple;

// The helper status, shared by the status reader, the switch and the
// `server.status` handler; held only to copy or replace the value.
std::mutex status_mu;
// The value is allocated once and never freed, so code still running while static objects are
// destroyed can use it. The reference it returns may be used only while status_mu is held.
json::Value& status_value() {
    static json::Value* value = new json::Value();  // guarded by status_mu
    return *value;
}

void set_status(json::Value value) {
    std::lock_guard lock(status_mu);
    status_value() = std::move(value);
}

json::Value stopped_status() {
    json::Object stopped;
    stopped.set("error", "orvane-tailscale exited");
    stopped.set("state", "Stopped");
    return stopped;
}

// Reads the helper's status lines until its output ends or the reader is
// stopped; a stopped reader changes nothing any more.
class StatusReader : public std::enable_shared_from_this<StatusReader> {
  public:
    // The strand keeps the reads and the close that stop() posts from running at the same time,
    // even on a loop with several threads. From release() on, the pipe object owns the descriptor
    // and closes it.
    StatusReader(asio::any_io_executor executor, posix::Fd out,
                 std::shared_ptr<listener::OwnerCell> owner)
        : pipe_(asio::make_strand(executor)), owner_(std::move(owner)) {
        pipe_.assign(out.release());
    }

    // The coroutine holds a shared pointer to the reader, so the reader lives until its loop ends
    // even after the running record lets go of it. That also means start() needs an object already
    // owned by a shared_ptr.
    void start() {
        asio::co_spawn(pipe_.get_executor(), run(shared_from_this()), [](std::exception_ptr) {});
    }

    // Once the flag is set under status_mu, neither line() nor report() can change anything, as
    // both check it under the same lock. The descriptor is not thread-safe, so its close is posted
    // to the strand, where it cancels the pending read and so ends run().
    void stop() {
        {
            std::lock_guard lock(status_mu);
            stopped_ = true;
        }
        asio::post(pipe_.get_executor(), [self = shared_from_this()] {
            std::error_code ignored;
            self->pipe_.close(ignored);
        });
    }

  private:
    static asio::awaitable<void> run(std::shared_ptr<StatusReader> self) {
        std::string pending;
        char chunk[4096];
        for (;;) {
            auto [ec, n] = co_await self->pipe_.async_read_some(asio::buffer(chunk), kTuple);
            // The bytes are taken in before the error is looked at, so whole lines that are
            // already here are handled before the loop ends.
            pending.append(chunk, n);
            std::size_t start = 0;
            // One read may hold several lines or part of one. With "{}\r\n{" pending, the feed is
            // found at 3, the line becomes "{}" once its CR is cut, start moves to 4, and the
            // erase below leaves "{" for the next read to complete.
            for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos;
                 start = end + 1) {
                std::string_view line(pending.data() + start, end - start);
                if (line.ends_with('\r')) line.remove_suffix(1);
                // Bytes that are not UTF-8 end the reading for good, with the same status as the
                // end of the output.
                if (!json::is_valid_utf8(line)) {
                    self->report(stopped_status());
                    co_return;
                }
                self->line(line);
            }
            pending.erase(0, start);
            if (ec) break;
        }
        // A last line without its line feed is dropped here, not parsed.
        self->report(stopped_status());
    }

    // Text that is not JSON is skipped and leaves the previous status standing. A login that is
    // absent, empty or not a string becomes nullopt, so each parsed line replaces the owner as
    // well as the status and no earlier login lingers.
    void line(std::string_view text) {
        auto value = json::parse(text);
        if (!value) return;
        std::optional<std::string> login;
        if (const json::Value* member = value->find("login");
            member && member->is_string() && !member->as_string().empty())
            login = member->as_string();
        // The stopped check and both updates happen under one hold of the lock, so stop() cannot
        // fall between them.
        std::lock_guard lock(status_mu);
        if (stopped_) return;
        owner_->set(std::move(login));
        status_value() = std::move(*value);
    }

    void report(json::Value value) {
        std::lock_guard lock(status_mu);
        if (!stopped_) status_value() = std::move(value);
    }

    asio::posix::stream_descriptor pipe_;
    std::shared_ptr<listener::OwnerCell> owner_;
    bool stopped_ = false;  // guarded by status_mu
};

struct Running {
    std::unique_ptr<posix::PipedChild> helper;
    std::string host_name;
    bool limit = true;
    std::shared_ptr<listener::ServeListener> serve;
    std::shared_ptr<StatusReader> reader;

    Running() = default;
    Running(Running&&) = default;
    Running& operator=(Running&&) = default;
    // A moved-from record has a null helper, so moving one around kills nothing; only the record
    // that still holds the helper signals its process group.
    ~Running() {
        if (helper) helper->kill_group();
    }
};

// The running record, and the lock that switches and logouts hold across
// their whole work. Never destroyed: at exit the helper only sees its input
// close.
struct Slot {
    server::AsyncMutex lock;
    std::optional<Running> running;
};
Slot& slot() {
    static Slot* held = new Slot();
    return *held;
}

// Stops the listener, the reader and the helper, in that order, and waits
// for the helper to end.
asio::awaitable<void> stop(Running running) {
    if (running.serve) running.serve->stop();
    if (running.reader) running.reader->stop();
    if (running.helper) {
        running.helper->kill_group();
        running.helper->in().reset();
        // Waiting for the process blocks, so it runs on the blocking pool and not on the event
        // loop. The closure takes the helper over, which keeps it alive for the wait and leaves
        // the record's destructor nothing to kill.
        auto wait = [helper = std::move(running.helper)] { (void)helper->process().wait(); };
        (void)co_await server::run_blocking(std::move(wait));
    }
    // This comes after the reader was stopped, so no late status line can replace the null.
    set_status(json::Value());
}

// The helper is sought in the folder of the daemon's own executable, whatever the working
// directory or PATH.
Result<fs::path> helper_program() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(ec.message(), ec.value());
    return exe.parent_path() / "orvane-tailscale";
}

json::Value starting_status() {
    json::Object starting;
    starting.set("state", "Starting");
    return starting;
}

}  // namespace

std::string host_name(const std::optional<std::string>& requested) {
    if (requested && !support::trim_white_space(*requested).empty()) return *requested;
    return "orvane";
}

Result<fs::path> base_folder() {
    // An unset HOME and an empty one both fail here, since an empty path is not absolute.
    const char* home = std::getenv("HOME");
    if (!home || !fs::path(home).is_absolute())
        return fail("Serve over Tailscale needs HOME to be an absolute path");
    return fs::path(home) / "Library/Application Support/Orvane/tailscale";
}

json::Value status() {
    std::lock_guard lock(status_mu);
    return status_value();
}

asio::awaitable<Result<void>> switch_serve(std::shared_ptr<pty::Terminals> terminals, bool enable,
                                           bool limit, std::string host_name) {
    // Held until the coroutine returns, across every suspension in it. A std::mutex would not do,
    // as the coroutine may resume on another thread than the one that locked it.
    auto held = co_await slot().lock.lock();
    auto& running = slot().running;
    // Asking again for the settings already in force succeeds at once and leaves the current
    // listener and its connections alone.
    if (enable && running && running->host_name == host_name && running->limit == limit)
        co_return Result<void>();
    if (running) {
        // The old pair has to end first, because the new one uses the same socket path and state
        // folder. If a later step fails, nothing is running and the status stays null.
        Running old = std::move(*running);
        running.reset();
        co_await stop(std::move(old));
    }
    if (!enable) co_return Result<void>();

    auto base = base_folder();
    if (!base) co_return base.error();
    const fs::path socket = *base / "serve.sock";
    auto owner = std::make_shared<listener::OwnerCell>();
    // Connections of the Serve listener run on the loop of the request that
    // switched it on.
    const auto executor = co_await asio::this_coro::executor;
    // The cast holds only if this coroutine runs on an io_context's executor; another kind of
    // context would make it undefined behaviour. The closure below keeps a reference to the loop,
    // so the loop must outlive the listener.
    auto& loop = static_cast<asio::io_context&>(asio::query(executor, asio::execution::context));
    const listener::Executors executors = [&loop] { return loop.get_executor(); };
    // The listener starts before the helper, so the socket is there by the time the helper has
    // callers to pass on.
    auto serve = listener::start_serve(executors, socket.string(), owner,
                                       listener::DaemonTarget{std::move(terminals)}, !limit);
    if (!serve) co_return serve.error();

    auto program = helper_program();
    if (!program) {
        (*serve)->stop();
        co_return program.error();
    }
    posix::PipedChildRequest request;
    request.argv = {program->string(), "-dir",    (*base / "state").string(),
                    "-hostname",       host_name, "-socket",
                    socket.string()};
    // Standard output carries the status lines, so error output is kept apart from it and goes to
    // the daemon's own.
    request.pipe_stderr = false;
    request.inherit_stderr = true;
    auto helper = posix::spawn_piped(request);
    if (!helper) {
        (*serve)->stop();
        std::string message = "cannot start " + program->string() + ": " + helper.error().message;
        // The helper is a separate program this build does not make: say
        // what is missing and where it goes.
        if (helper.error().code == ENOENT)
            message += ". Serve over Tailscale needs the helper program orvane-tailscale, which "
                       "does not come with Orvane: install it in " +
                       program->parent_path().string() + ", beside orvane-daemon.";
        co_return fail(std::move(message), helper.error().code);
    }
    // Set before the reader starts; the other way round, this could overwrite the helper's first
    // report.
    set_status(starting_status());
    // The output descriptor moves to the reader before the rest of the helper moves into the
    // record, which keeps the process and its input.
    auto reader =
        std::make_shared<StatusReader>(loop.get_executor(), std::move(helper->out()), owner);
    reader->start();
    running.emplace();
    running->helper = std::make_unique<posix::PipedChild>(std::move(*helper));
    running->host_name = std::move(host_name);
    running->limit = limit;
    running->serve = std::move(*serve);
    running->reader = std::move(reader);
    co_return Result<void>();
}

asio::awaitable<Result<void>> logout() {
    // The lock keeps a switch from closing or replacing the helper's input during the write.
    auto held = co_await slot().lock.lock();
    auto& running = slot().running;
    if (!running || !running->helper) co_return fail("Serve over Tailscale is off");
    constexpr std::string_view kLogout = "logout\n";
    const int fd = running->helper->in().get();
    std::size_t done = 0;
    // A write may take fewer bytes than asked. If the first takes 3 of the 7, done is 3 and the
    // next offers the remaining 4. An interrupted write is tried again, and a write of zero bytes
    // fails so that the loop cannot spin.
    while (done < kLogout.size()) {
        const ssize_t n = ::write(fd, kLogout.data() + done, kLogout.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) co_return support::os_error(errno);
        if (n == 0) co_return fail("failed to write whole buffer");
        done += static_cast<std::size_t>(n);
    }
    // Success means the request was handed over in full, not that the helper has acted on it.
    co_return Result<void>();
}

}  // namespace tsnet
