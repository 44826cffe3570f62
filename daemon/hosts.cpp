/*
 * Checks remote hosts, refuses every change to the saved list and builds ssh arguments. The list
 * starts empty and no method writes to it, so a lookup finds nothing. ssh_destination uses neither
 * the list nor the checks, so its caller has to validate the host first.
 */
#include "daemon/hosts.h"

#include <algorithm>

namespace hosts {

HostRegistry HostRegistry::load() {
    return HostRegistry();
}

bool HostRegistry::contains(const events::RemoteHost& host) const {
    return std::find(hosts_.begin(), hosts_.end(), host) != hosts_.end();
}

Result<std::string> HostRegistry::add(const events::RemoteHost& host) {
    // An invalid host returns its own error here, before the general refusal below.
    ORVANE_TRY(validate(host));
    return fail("saved hosts are not available");
}

Result<std::string> HostRegistry::update(const events::RemoteHost& host) {
    ORVANE_TRY(validate(host));
    return fail("unknown host");
}

Result<std::string> HostRegistry::remove(const std::string&) {
    return fail("unknown host");
}

Result<void> validate(const events::RemoteHost& host) {
    if (host.id.empty() || host.label.empty()) return fail("host ID and label must be nonempty");
    if (host.port == 0) return fail("SSH port must be positive");
    return {};
}

std::vector<std::string> ssh_destination(const events::RemoteHost& host) {
    std::vector<std::string> args;
    if (host.port != 22) {
        args.push_back("-p");
        args.push_back(std::to_string(host.port));
    }
    // Ends ssh's options, so a destination starting with a dash is not read as one. Port 2222,
    // user dev and host box give -p, 2222, --, dev@box.
    args.push_back("--");
    args.push_back(host.user ? *host.user + "@" + host.hostname : host.hostname);
    return args;
}

}  // namespace hosts
