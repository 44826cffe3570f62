// The login server's accounts file: which network callers may become which
// local account. JSON with comments and trailing commas, read afresh for
// every connection, so an edit applies to the next one.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"

namespace login {

struct Account {
    // Principals ("tailscale:<login>", "identified", "anonymous", …) allowed
    // to use this account.
    std::vector<std::string> principals;

    friend bool operator==(const Account&, const Account&) = default;
};

// The `defaults` object as (principal, account) pairs in file order; a
// principal written twice gives two pairs.
using Ordered = std::vector<std::pair<std::string, std::string>>;

struct Accounts {
    // Keyed by local account name; "*" is the wildcard entry.
    std::map<std::string, Account> accounts;
    Ordered defaults;

    friend bool operator==(const Accounts&, const Accounts&) = default;
};

inline constexpr std::string_view kDefaultAccountsPath = "/etc/orvane/accounts.jsonc";

// Cleans the file's dialect into plain JSON: with `comments`, replaces each
// line comment by a line feed (so the decoder's line numbers still match the
// file) and each block comment by a space; without, drops every comma that
// only white space separates from a closing bracket or brace. Strings are
// copied untouched either way.
std::string scan(std::string_view text, bool comments);

// Cleans and decodes the text of the file at `path` (named in the error
// only): "bad <path>: <decoder error>".
Result<Accounts> parse(std::string_view text, std::string_view path);

// Reads the file and parses it; an unreadable or non-UTF-8 file, or one
// that someone other than root or this server's user may change, is
// "cannot read <path>: <reason>".
Result<Accounts> load(const std::string& path);

}  // namespace login
