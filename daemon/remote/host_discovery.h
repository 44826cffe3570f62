// Hosts the daemon finds by itself: the machines of the user's tailnet (from
// the Tailscale tool's status) and the local virtual machines with a DHCP
// lease. Nothing is stored; every host passes hosts::validate, so the app can
// save one unchanged. Both lookups block (a child process, name look-ups, a
// file read) and never fail: whatever goes wrong contributes no hosts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "events/remote_host.h"
#include "support/json/value.h"

namespace hosts {

// Online Linux and macOS peers of `tailscale status --json`, sorted by label.
std::vector<events::RemoteHost> tailnet();

// The mapping behind tailnet(), given the parsed status and the resolver
// check (asked at most once per peer, only for peers with an IPv4 address).
std::vector<events::RemoteHost> tailnet_hosts(
    const json::Value& status, const std::function<bool(const std::string&)>& resolves);

// True when the system resolver yields an address for `name` (port 22).
bool resolves(const std::string& name);

// Virtual machines leased an address by the local DHCP server, one per name
// (the longest-running lease), sorted by label.
std::vector<events::RemoteHost> local_vms();

// The mapping behind local_vms(), given the lease file's text and the time.
std::vector<events::RemoteHost> lease_hosts(std::string_view leases, std::uint64_t now);

// The order of both lists: labels compared by their full Unicode lower-case
// forms, byte by byte.
bool label_before(const std::string& a, const std::string& b);

}  // namespace hosts
