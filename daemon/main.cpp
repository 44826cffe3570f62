// orvane-daemon: one executable, its role chosen by the first argument alone.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/login/bridge.h"
#include "daemon/login/login_server.h"
#include "daemon/login/service.h"
#include "daemon/remote/remote_client.h"
#include "daemon/server/daemon_start.h"
#include "daemon/server/socket_path.h"
#include "daemon/server/usage.h"
#include "support/result.h"

namespace {

// A closed standard stream would hand its number to the next file opened,
// and a stray message would then land in a socket or a pane.
void ensure_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened != fd) std::abort();
    }
}

// Ends the process without running static destructors: connection tasks,
// terminal threads and a bridge's copies are never joined and may still run.
[[noreturn]] void finish(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

[[noreturn]] void finish(const Result<int>& result) {
    if (!result.ok()) {
        std::fprintf(stderr, "Error: %s\n", result.message().c_str());
        finish(1);
    }
    finish(*result);
}

}  // namespace

int main(int argc, char** argv) {
    ensure_standard_streams();
    // A write to a connection whose peer has gone fails instead of ending us.
    ::signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string> args(argv, argv + argc);
    const std::string first = args.size() > 1 ? args[1] : std::string();

    // The destination words are ssh's, never options of ours.
    if (first == "remote") remote::run(std::vector<std::string>(args.begin() + 2, args.end()));

    const auto after_program = std::span<const std::string>(args).subspan(args.empty() ? 0 : 1);
    if (auto text = startup::usage_or_version(after_program)) {
        std::fputs(text->c_str(), stdout);
        finish(0);
    }
    if (auto status = service::run_subcommand(first)) finish(*status);
    if (first == "login-server") finish(login::run_server(after_program.subspan(1)));

    const std::string socket = startup::socket_path(after_program);
    if (first == "bridge") {
        auto relayed = bridge::run(socket);
        finish(relayed.ok() ? Result<int>(0) : Result<int>(relayed.error()));
    }
    finish(startup::run_daemon(args, socket));
}
