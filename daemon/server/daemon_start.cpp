#include "daemon/server/daemon_start.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <future>
#include <vector>

#include "daemon/network/extra_listeners.h"
#include "daemon/server/main_loop.h"
#include "daemon/server/run_time.h"
#include "daemon/server/stale.h"
#include "daemon/terminals/pty.h"
#include "daemon/terminals/restore.h"
#include "support/os_error.h"
#include "support/posix/fd.h"
#include "support/posix/open_file_limit.h"

namespace startup {

namespace {

constexpr std::chrono::milliseconds kIdleTick{60'000};

Error os_failure(const std::string& what, int errnum) {
    return fail(what + ": " + support::os_error_text(errnum), errnum);
}

bool has_flag(std::span<const std::string> argv, std::string_view flag) {
    return std::find(argv.begin(), argv.end(), flag) != argv.end();
}

// ORVANE_IDLE_TICK_MS shortens the idle tick. It is a developer and test
// setting only (tests cannot wait a minute for an idle exit); users never set it.
std::chrono::milliseconds idle_tick() {
    const char* text = std::getenv("ORVANE_IDLE_TICK_MS");
    if (text == nullptr) return kIdleTick;
    long long ms = 0;
    const char* end = text + std::strlen(text);
    auto [rest, ec] = std::from_chars(text, end, ms);
    if (ec != std::errc() || rest != end || ms <= 0) return kIdleTick;
    return std::chrono::milliseconds(ms);
}

Result<sockaddr_un> unix_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return os_failure("cannot use socket path " + path, ENAMETOOLONG);
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// Creates the socket's directory and its missing ancestors with mode 0700;
// directories that exist keep their mode.
Result<void> create_parent(const std::string& socket_path) {
    const std::filesystem::path parent = std::filesystem::path(socket_path).parent_path();
    if (parent.empty()) return {};
    std::filesystem::path walked;
    for (const auto& part : parent) {
        walked /= part;
        if (::mkdir(walked.c_str(), 0700) == 0 || errno == EEXIST) continue;
        return os_failure("cannot create " + parent.string(), errno);
    }
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0)
        return os_failure("cannot create " + parent.string(), errno);
    if (!S_ISDIR(st.st_mode)) return os_failure("cannot create " + parent.string(), ENOTDIR);
    return {};
}

// Anything that accepts a connection at the path counts as a running daemon.
bool another_daemon_answers(const std::string& socket_path) {
    auto address = unix_address(socket_path);
    if (!address.ok()) return false;
    posix::Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe) return false;
    return ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) ==
           0;
}

// A socket left by a daemon that is gone is removed; anything else at the
// path stays, and the bind then fails on it.
Result<void> remove_stale_socket(const std::string& socket_path) {
    struct stat st {};
    if (::lstat(socket_path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
    if (::unlink(socket_path.c_str()) != 0)
        return os_failure("cannot remove the stale socket " + socket_path, errno);
    return {};
}

Result<posix::Fd> bind_socket(const std::string& socket_path) {
    auto address = unix_address(socket_path);
    if (!address.ok()) return address.error();
    posix::Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) return os_failure("cannot create a socket", errno);
    // Bound under a umask that leaves only the owner's read and write, so the
    // socket is never reachable by others, not even before the mode is set.
    // No other thread exists yet to be surprised by the umask.
    const mode_t old_mask = ::umask(0177);
    const int bound =
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
    const int bind_error = errno;
    ::umask(old_mask);
    if (bound != 0) return os_failure("cannot bind " + socket_path, bind_error);
    if (::chmod(socket_path.c_str(), 0600) != 0)
        return os_failure("cannot set the mode of " + socket_path, errno);
    if (::listen(listener.get(), SOMAXCONN) != 0)
        return os_failure("cannot listen on " + socket_path, errno);
    return listener;
}

// Rebuilds the saved workspaces, then starts the task that keeps the file
// current; the saver also writes the last changes when the loop ends.
std::shared_ptr<restore::Saver> restore_layout_and_start_saving(
    asio::io_context& runtime, const std::shared_ptr<pty::Terminals>& terminals,
    const std::filesystem::path& layout_path) {
    auto restored = restore::restore(*terminals, layout_path);
    if (!restored.ok()) {
        std::fprintf(stderr, "orvane-daemon cannot restore the layout: %s\n",
                     restored.error().message.c_str());
    } else if (*restored > 0) {
        std::fprintf(stderr, "orvane-daemon restored %llu panes from %s\n",
                     static_cast<unsigned long long>(*restored), layout_path.c_str());
    }
    std::fflush(stderr);
    auto saver = std::make_shared<restore::Saver>(layout_path, terminals);
    asio::co_spawn(runtime, restore::save(saver), asio::detached);
    return saver;
}

// Each `--extra-listen` value in order, each started before the next is
// looked at; the first that fails ends start-up. A missing value reads as
// empty and fails to parse.
Result<void> start_extra_listeners(std::span<const std::string> argv, RunTime& runtime,
                                   const std::shared_ptr<pty::Terminals>& terminals) {
    const bool allow_identified = has_flag(argv, "--tailnet-allow-identified");
    const bool allow_anonymous = has_flag(argv, "--allow-anonymous");
    const listener::Executors executors = [&runtime] { return runtime.next(); };
    for (std::size_t i = 1; i < argv.size(); ++i) {
        if (argv[i] != "--extra-listen") continue;
        auto listen = listener::parse(i + 1 < argv.size() ? argv[i + 1] : std::string());
        if (!listen) return listen.error();
        ORVANE_TRY(listener::start(executors, listener::DaemonTarget{terminals}, *listen,
                                   allow_identified, allow_anonymous));
    }
    return {};
}

// Every loop of the run-time gets its thread; the main thread waits for the
// main task's result.
Result<void> run_loop(RunTime& runtime, MainLoop loop) {
    std::promise<Result<void>> done;
    auto result = done.get_future();
    asio::co_spawn(asio::make_strand(runtime.main()), run_main_loop(std::move(loop)),
                   [&done](std::exception_ptr failure, Result<void> outcome) {
                       if (failure) {
                           try {
                               std::rethrow_exception(failure);
                           } catch (const std::exception& e) {
                               outcome = fail(std::string("main loop failed: ") + e.what());
                           } catch (...) {
                               outcome = fail("main loop failed");
                           }
                       }
                       done.set_value(std::move(outcome));
                   });
    // Connection tasks and blocking work end with the process, which leaves
    // without waiting for the loops.
    runtime.start();
    return result.get();
}

}  // namespace

Result<int> run_daemon(std::span<const std::string> argv, const std::string& socket_path) {
    // Before any other thread exists, so every program the daemon starts
    // inherits it.
    if (::setenv("ORVANE_SOCKET", socket_path.c_str(), 1) != 0)
        return os_failure("cannot set ORVANE_SOCKET", errno);
    ORVANE_TRY(create_parent(socket_path));
    // Panes hold several descriptors each; the default soft limit would cap
    // them at a few hundred.
    posix::raise_open_file_limit();

    if (another_daemon_answers(socket_path)) {
        std::printf("orvane-daemon is already running at %s\n", socket_path.c_str());
        std::fflush(stdout);
        return 0;
    }
    ORVANE_TRY(remove_stale_socket(socket_path));
    auto bound = bind_socket(socket_path);
    if (!bound.ok()) return bound.error();

    try {
        // The run-time exists from here; its threads start with the loop, so
        // the start-up below still runs alone.
        static RunTime runtime;
        asio::local::stream_protocol::acceptor listener(
            runtime.main(), asio::local::stream_protocol(), bound->release());
        auto hangup = std::make_unique<asio::signal_set>(runtime.main(), SIGHUP);
        auto stop_signals = std::make_unique<asio::signal_set>(runtime.main(), SIGTERM, SIGINT);

        startup::capture();
        auto terminals = pty::Terminals::create();

        const bool exit_when_idle = has_flag(argv, "--exit-when-idle");
        std::shared_ptr<restore::Saver> saver;
        if (!exit_when_idle) {
            saver = restore_layout_and_start_saving(
                runtime.main(), terminals,
                std::filesystem::path(socket_path).parent_path() / "layout.json");
        }
        ORVANE_TRY(start_extra_listeners(argv, runtime, terminals));

        ORVANE_TRY(run_loop(runtime, MainLoop{
                                         .listener = std::move(listener),
                                         .socket_path = socket_path,
                                         .stop_signals = std::move(stop_signals),
                                         .hangup = std::move(hangup),
                                         .tick = idle_tick(),
                                         .terminals = std::move(terminals),
                                         .exit_when_idle = exit_when_idle,
                                         .saver = std::move(saver),
                                         .run_time = &runtime,
                                     }));
        return 0;
    } catch (const std::system_error& e) {
        return fail(e.what(), e.code().value());
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace startup
