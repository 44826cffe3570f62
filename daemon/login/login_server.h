// `orvane-daemon login-server`: the root service that hands each caller of
// its extra listeners to a local account (see login_hand_off.h).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "support/result.h"

namespace login {

struct ServerOptions {
    std::string accounts_path;
    // In argument order; an --extra-listen without a value gives "".
    std::vector<std::string> extra_listen;
    bool allow_anonymous = false;
};

// The subcommand's options (the arguments after "login-server"); any other
// option is "unknown login-server option \"<option>\"".
Result<ServerOptions> parse_options(std::span<const std::string> args);

// Runs the subcommand; returns its exit status or the failure that ends it.
Result<int> run_server(std::span<const std::string> args);

}  // namespace login
