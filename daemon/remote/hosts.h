// The saved SSH hosts that workspaces may be bound to, kept in one JSON file.
//
// The registry has no lock of its own: its owner (the terminal table) holds
// one around every call, file writing included, so saves never overlap and a
// returned hash belongs to the list that was stored. The list in memory
// changes only after the new file has been written and renamed into place.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "events/remote_host.h"
#include "support/result.h"

namespace hosts {

class HostRegistry {
  public:
    // The file named by ORVANE_HOSTS_FILE, else "Library/Application
    // Support/Orvane/hosts.json" under HOME. Never fails: a file that cannot
    // be read or parsed is reported on standard error and gives no hosts.
    static HostRegistry load();
    static HostRegistry load_at(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }
    const std::vector<events::RemoteHost>& hosts() const { return hosts_; }
    // True when a saved host equals `host` in every member.
    bool contains(const events::RemoteHost& host) const;

    // Each success carries the hosts hash of the file written.
    Result<std::string> save(std::vector<events::RemoteHost> hosts);
    Result<std::string> add(const events::RemoteHost& host);
    Result<std::string> update(const events::RemoteHost& host);
    Result<std::string> remove(const std::string& id);

  private:
    std::filesystem::path path_;
    std::vector<events::RemoteHost> hosts_;
};

// Where the hosts file lives, from the environment.
std::filesystem::path hosts_file_path();

// The file's exact text: "[]" for no hosts, else the indented form.
std::string hosts_file_text(const std::vector<events::RemoteHost>& hosts);

// The checks every saved or discovered host passes; the first failing rule's
// message.
Result<void> validate(const events::RemoteHost& host);

// The ssh arguments naming the host: "-p" and the port unless it is 22, then
// "--", then user@hostname (or the host name alone).
std::vector<std::string> ssh_destination(const events::RemoteHost& host);

}  // namespace hosts
