// A remote machine that panes can run on: an SSH destination with a display
// name. Workspaces bound to a host, the workspace-creation command, host
// updates and the saved-hosts list all carry this one record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/value.h"
#include "support/result.h"

namespace events {

struct RemoteHost {
    std::string id;                   // records with the same id stand for the same host
    std::string label;                // the name shown to the user
    std::string hostname;             // where SSH connects
    std::optional<std::string> user;  // no login name is given to SSH when absent
    std::uint16_t port = 0;

    friend bool operator==(const RemoteHost&, const RemoteHost&) = default;
};

// Value form: keys ascending ("hostname", "id", "label", "port", "user").
json::Value to_value(const RemoteHost& host);
// Compact text form: id, label, hostname, user (null when absent), port.
void write_text(const RemoteHost& host, std::string& out);
// The saved-hosts file form: the compact form's keys one per line, indented
// two spaces deeper than `level`; the closing brace at `level`.
void write_indented(const RemoteHost& host, int level, std::string& out);

// Reads a record from a parsed document or value. "port" must be an integer
// from 0 to 65535; "user" may be absent or null; other keys are skipped.
Result<RemoteHost> read_remote_host(const json::Value& value);
// The same from JSON text; errors end with " at line N column M".
Result<RemoteHost> parse_remote_host(std::string_view text);
// A JSON array of records, in array order; the first failure fails the read.
Result<std::vector<RemoteHost>> parse_remote_hosts(std::string_view text);

}  // namespace events
