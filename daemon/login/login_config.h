// The login server's configuration, made once at start and shared read-only
// by every listener and connection.
#pragma once

#include <string>

namespace login {

struct Config {
    // Read afresh for every connection.
    std::string accounts_path;
    // This program, resolved at start: what runuser runs as the account.
    std::string executable;
};

}  // namespace login
