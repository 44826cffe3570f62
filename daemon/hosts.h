// The saved SSH hosts that workspaces may be bound to.
//
// This registry keeps no hosts and writes no file yet: every workspace bound
// to a host is refused as not saved, and adding a host is refused. The hosts
// file and discovery replace it.
#pragma once

#include <string>
#include <vector>

#include "events/remote_host.h"
#include "support/result.h"

namespace hosts {

class HostRegistry {
  public:
    // Never fails.
    static HostRegistry load();

    const std::vector<events::RemoteHost>& hosts() const { return hosts_; }
    // True when a saved host equals `host` in every member.
    bool contains(const events::RemoteHost& host) const;

    // Success carries the new file's hash.
    Result<std::string> add(const events::RemoteHost& host);
    Result<std::string> update(const events::RemoteHost& host);
    Result<std::string> remove(const std::string& id);

  private:
    std::vector<events::RemoteHost> hosts_;
};

// The checks every host passes before it is saved or used.
Result<void> validate(const events::RemoteHost& host);

// The ssh arguments naming the host: "-p" and the port unless it is 22, then
// "--", then user@hostname (or the host name alone).
std::vector<std::string> ssh_destination(const events::RemoteHost& host);

}  // namespace hosts
