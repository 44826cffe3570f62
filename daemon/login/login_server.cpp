/*
 * Takes the login-server subcommand from its arguments to its exit status. The options are parsed
 * first, then the conditions for starting are tested one after another, and the first that fails
 * ends the run with its error. What is left is one read-only configuration, the accounts path and
 * this program's own path, which all listeners share along with a single runtime. The calling
 * thread then sleeps until a stop signal arrives and returns 0.
 */
#include "daemon/login/login_server.h"

#include <unistd.h>

#include <asio/signal_set.hpp>
#include <cerrno>
#include <csignal>
#include <future>
#include <memory>
#include <system_error>
#include <vector>

#include "daemon/login/login_accounts.h"
#include "daemon/login/login_config.h"
#include "daemon/network/extra_listen.h"
#include "daemon/network/extra_listeners.h"
#include "daemon/server/run_time.h"
#include "support/os_error.h"
#include "support/quoted_text.h"

namespace login {
namespace {

Result<std::string> own_executable() {
    std::string path(4096, '\0');
    // readlink writes no terminating NUL and cuts a long target without an error, so the returned
    // count is the only guide to the length.
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return fail("cannot find this program: " + support::os_error_text(errno), errno);
    // A count equal to the buffer size may be a cut-off path, so 4096 bytes are refused and 4095
    // are the most that is accepted.
    if (static_cast<std::size_t>(n) >= path.size())
        return fail("cannot find this program: " + support::os_error_text(ENAMETOOLONG),
                    ENAMETOOLONG);
    path.resize(static_cast<std::size_t>(n));
    return path;
}

// Where the listeners start, with `config` as their target, allow-identified
// always set and allow-anonymous as asked; the process then runs until
// SIGTERM or SIGINT.
Result<int> serve(std::shared_ptr<const Config> config, const ServerOptions& options) {
    // Every value is parsed before the first listener starts, so a bad second address fails the
    // start while nothing is listening yet.
    std::vector<listener::Listen> listens;
    for (const auto& value : options.extra_listen) {
        auto listen = listener::parse(value);
        if (!listen) return listen.error();
        listens.push_back(std::move(*listen));
    }
    try {
        // Connections and their splices end with the process, which leaves
        // without waiting for the loops.
        static startup::RunTime runtime;
        // Registered before the listeners open: from here on a SIGTERM is queued for the wait
        // below instead of killing the process by default.
        asio::signal_set stop_signals(runtime.main(), SIGTERM, SIGINT);
        // Captures nothing because the runtime is static, so copies held by listeners stay usable
        // after this function returns.
        const listener::Executors executors = [] { return runtime.next(); };
        for (const auto& listen : listens) {
            ORVANE_TRY(listener::start(executors, listener::LoginTarget{config}, listen,
                                       /*allow_identified=*/true, options.allow_anonymous));
        }
        std::promise<void> stopped;
        // The handler holds a reference to the local promise; that is valid because this function
        // blocks until the handler has set it.
        stop_signals.async_wait([&stopped](const std::error_code&, int) { stopped.set_value(); });
        runtime.start();
        stopped.get_future().wait();
        return 0;
    } catch (const std::system_error& e) {
        return fail(e.what(), e.code().value());
    }
}

}  // namespace

Result<ServerOptions> parse_options(std::span<const std::string> args) {
    ServerOptions options;
    options.accounts_path = std::string(kDefaultAccountsPath);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Advances the loop index, so the value is not read again as an option. The next argument
        // is taken whatever it looks like, and a missing one gives "".
        const auto value = [&]() { return i + 1 < args.size() ? args[++i] : std::string(); };
        if (arg == "--accounts") {
            options.accounts_path = value();
        } else if (arg == "--extra-listen") {
            options.extra_listen.push_back(value());
        } else if (arg == "--allow-anonymous") {
            options.allow_anonymous = true;
        } else {
            return fail("unknown login-server option " + support::quoted(arg));
        }
    }
    return options;
}

Result<int> run_server(std::span<const std::string> args) {
    auto options = parse_options(args);
    if (!options.ok()) return options.error();
    if (::geteuid() != 0) return fail("the login server must run as root");
    if (options->extra_listen.empty())
        return fail("the login server needs at least one --extra-listen");
    // Checked once now so a broken file stops the start; connections read
    // it again each time.
    if (auto loaded = load(options->accounts_path); !loaded.ok()) return loaded.error();
    auto executable = own_executable();
    if (!executable.ok()) return executable.error();
    // Const and shared: the listeners read the same object and none of them can change it under
    // another.
    auto config = std::make_shared<const Config>(Config{options->accounts_path, *executable});
    return serve(std::move(config), *options);
}

}  // namespace login
