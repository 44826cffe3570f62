// Installing and removing the daemon's two systemd services: the per-user
// `orvane.service` (a private copy of the daemon for direct connections over
// the tailnet) and the system `orvane-login-server.service` with its first
// accounts file. Each operation ends with one message for the person who ran
// it; failures carry theirs.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace service {

// What the installers act on. The default is the real machine; tests put the
// system folders under a scratch root and answer for the Tailscale tool.
struct System {
    // Prefix of the fixed system paths ("/usr/local/lib/orvane", "/etc/…").
    std::filesystem::path root = "/";
    // The executable installed; empty for the one running.
    std::filesystem::path executable;
    std::function<std::optional<std::string>(const std::vector<std::string>&)> tailscale;
    std::function<bool()> is_root;
    // Time the service gets to come up before it is checked.
    std::chrono::milliseconds settle{2000};

    static System real();
};

Result<std::string> install(const System& system = System::real());
Result<std::string> uninstall(const System& system = System::real());
Result<std::string> install_login_server(const System& system = System::real());
Result<std::string> uninstall_login_server(const System& system = System::real());

// Runs `systemctl <scope> <arguments…>` from PATH; a non-zero exit is a
// failure carrying its error output.
Result<void> systemctl(std::string_view scope, const std::vector<std::string>& arguments);

// `orvane.service` in systemd/user of XDG_CONFIG_HOME (when set and not
// empty), else of ~/.config.
Result<std::filesystem::path> unit_path();

// The login of the person who owns this machine's Tailscale node; none for
// a tagged node or when the tool gives nothing usable.
std::optional<std::string> owner_login(const System& system = System::real());

// The first accounts file: the account with its Tailscale principal and
// default when both are known, else a commented example.
std::string accounts_file(const std::optional<std::string>& account,
                          const std::optional<std::string>& login);

// Runs the named subcommand ("install-service", …), prints its message and
// returns the exit status; none when the name is no service subcommand.
std::optional<int> run_subcommand(std::string_view name);

}  // namespace service
