/*
 * Decides from the first one or two arguments whether the command line only asks for a text, and
 * builds that text. Nothing is printed here: the caller gets the finished string, or nothing when
 * the arguments have to be handled as a real command. Three texts exist, the daemon's usage, the
 * usage of bridge and the version line, and the version line is shared by the daemon and bridge.
 */
#include "daemon/server/usage.h"

#include "daemon/login/login_accounts.h"
#include "daemon/protocol/version.h"

namespace startup {
namespace {

// Built on each call rather than kept as a constant because the default accounts path is spliced
// in from the login code, so the help cannot drift from the value in use. The std::string around
// the path is what makes the plus signs join text.
std::string daemon_usage() {
    return
    "Usage: orvane-daemon [--socket <path>] [--exit-when-idle] [--extra-listen <value>]...\n"
    "                     [--tailnet-allow-identified] [--allow-anonymous]\n"
    "       orvane-daemon <command> [<argument>...]\n"
    "\n"
    "Runs the session daemon, which owns the terminals its clients show.\n"
    "\n"
    "Commands:\n"
    "  bridge [--socket <path>]  relay standard input and output to the daemon's socket,\n"
    "                            starting a daemon when none answers\n"
    "  remote [-p <port>] [--] [<user>@]<host>\n"
    "                            a pane's shell on another host, through its daemon over\n"
    "                            the tailnet or ssh, else plain ssh (what the daemon runs\n"
    "                            for a pane of a remote workspace)\n"
    "  login-server <option>...  as root, hand each caller from the network to the\n"
    "                            local account the accounts file allows (options below)\n"
    "  install-service           install the per-user systemd service\n"
    "  uninstall-service         remove the per-user systemd service\n"
    "  install-login-server      install the login server's system service\n"
    "  uninstall-login-server    remove the login server's system service\n"
    "\n"
    "Options:\n"
    "  --socket <path>           the socket to listen on (default: $ORVANE_SOCKET,\n"
    "                            else ~/.orvane/daemon.sock)\n"
    "  --exit-when-idle          end once no terminal and no client is left; the\n"
    "                            saved layout is neither restored nor kept\n"
    "  --extra-listen <value>    also serve callers from the network: tailnet://[:PORT]\n"
    "                            (this machine's Tailscale addresses, port 7297),\n"
    "                            tailnet-serve:///path.sock (Tailscale Serve), or\n"
    "                            :PORT or ADDRESS:PORT (anyone; needs --allow-anonymous);\n"
    "                            repeatable\n"
    "  --tailnet-allow-identified  admit every caller Tailscale identifies, not only\n"
    "                            this machine's Tailscale owner\n"
    "  --allow-anonymous         allow plain listeners, whose callers are not identified\n"
    "  -h, --help                print this text\n"
    "  --version                 print the version\n"
    "\n"
    "Options of login-server:\n"
    "  --accounts <path>         which caller may become which account: a regular file\n"
    "                            that only root or the server's user may write\n"
    "                            (default: " + std::string(login::kDefaultAccountsPath) + ")\n"
    "  --extra-listen <value>    where callers arrive, as above; at least one\n"
    "  --allow-anonymous         admit callers that no listener can identify\n";
}

// Nothing is inserted into this one, so a plain constant will do; it becomes a string when
// usage_or_version() returns it.
constexpr const char* kBridgeUsage =
    "Usage: orvane-daemon bridge [--socket <path>]\n"
    "\n"
    "Relays standard input to the daemon's socket and the socket to standard\n"
    "output, starting a daemon that ends when idle when none answers.\n"
    "\n"
    "Options:\n"
    "  --socket <path>  the daemon's socket (default: $ORVANE_SOCKET, else\n"
    "                   ~/.orvane/daemon.sock)\n"
    "  -h, --help       print this text\n";

// Matches the whole argument, so "--help=x" or "-help" is not a request for help.
bool asks_for_help(const std::string& arg) {
    return arg == "--help" || arg == "-h";
}

// Ends with its own newline, as the usage texts do, so all three can be printed unchanged.
std::string version() {
    return "orvane-daemon " + std::string(kVersion) + "\n";
}

}  // namespace

// Arguments further along are deliberately not searched: "--socket p --help" gives none, and so
// does "bridge --socket p -h". The same goes for other commands, so "remote --help" is left to
// whoever handles remote.
std::optional<std::string> usage_or_version(std::span<const std::string> args) {
    // Has to come first, as the checks below read args[0].
    if (args.empty()) return std::nullopt;
    if (asks_for_help(args[0])) return daemon_usage();
    if (args[0] == "--version") return version();
    // The size check guards args[1]; a bare "bridge" falls through to none and runs as a command.
    if (args[0] == "bridge" && args.size() > 1) {
        if (asks_for_help(args[1])) return kBridgeUsage;
        if (args[1] == "--version") return version();
    }
    return std::nullopt;
}

}  // namespace startup
