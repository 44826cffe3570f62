// The Tailscale tool's word on who a tailnet caller is. Look-ups run on a
// small pool of their own, so callers that keep the tool busy never hold up
// the threads that spawn terminals and answer requests.
#pragma once

#include <asio/awaitable.hpp>
#include <string>

#include "support/json/value.h"

namespace listener {

// Threads that run the tool's whois at once; more look-ups wait their turn.
inline constexpr std::size_t kWhoisThreads = 8;

// The tool's JSON answer for the address (IPv4 dotted or IPv6 compressed,
// no port), or null when the tool is missing, fails, or says nothing usable.
// A look-up whose waiting task has gone before its turn is not run.
asio::awaitable<json::Value> whois(std::string address);

}  // namespace listener
