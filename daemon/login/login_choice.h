// Which local account an admitted network caller becomes, or why none.
//
// The caller's principal value is ranked into tiers of principal strings,
// most specific first; the accounts file's defaults are matched tier by
// tier, then its accounts; the user database and the host's login
// restrictions have the last word. Runs on the blocking pool, once per
// connection, reading the file and the user database afresh.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/login/login_accounts.h"
#include "support/json/value.h"
#include "support/result.h"

namespace login {

// Principal strings by rank: the caller's own login or tags first, then
// "tailscale:*" or "tailscale:tag:*", then "identified"; an anonymous caller
// has the single tier {"anonymous"}.
using Tiers = std::vector<std::vector<std::string>>;

Tiers caller(const json::Value& principal);

struct User {
    std::string shell;  // not UTF-8: replaced by U+FFFD
    std::uint32_t uid = 0;
};

// The user database's entry for `name`; none for an unknown name, a name
// holding NUL, or a failed look-up.
std::optional<User> user(std::string_view name);

// 1 to 32 bytes, no leading "-", only ASCII letters, digits, ".", "_", "-":
// nothing that runuser could read as an option or that is no account.
bool valid_account_name(std::string_view name);

// What the choice asks of the machine; tests answer with data.
struct Host {
    std::function<std::optional<User>(std::string_view)> user;
    // /etc/nologin exists.
    std::function<bool()> logins_disabled;

    static Host real();
};

// The account for the caller, or the refusal reason as the error. Refusals
// name the file as "/etc/orvane/accounts.jsonc" whatever file is in use.
Result<std::string> choose(const Accounts& accounts, const Tiers& tiers,
                           const std::optional<std::string>& requested, const Host& host);

struct Decision {
    // The account chosen; none when refused.
    std::optional<std::string> account;
    // Why none.
    std::string reason;
    // The reason is about this host's set-up (the accounts file cannot be
    // used), not about the caller: it goes to the server's log only.
    bool host_fault = false;
};

// The whole decision: the requested name's rule, the file (loaded only then
// through `load`), the choice, and the account's shell and /etc/nologin.
Decision decide(const std::optional<std::string>& requested, const json::Value& principal,
                const std::function<Result<Accounts>()>& load, const Host& host);

// The same on the real machine with the file at `path`.
Decision decide(const std::string& path, const std::optional<std::string>& requested,
                const json::Value& principal);

}  // namespace login
