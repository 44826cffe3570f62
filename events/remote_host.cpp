/*
 * Converts a remote host record to and from JSON. One helper builds the object, and the output
 * forms differ in what they do with it: the value form sorts its keys, the two text forms print
 * them as built. A list is read by applying the single-record reader to each element, so both obey
 * the same field rules.
 */
#include "events/remote_host.h"

#include "support/json/json.h"

namespace events {
namespace {

// The order of these calls is the key order of both text forms.
json::Object declared(const RemoteHost& host) {
    json::Object o;
    o.set("id", host.id);
    o.set("label", host.label);
    o.set("hostname", host.hostname);
    o.set("user", host.user);
    o.set("port", host.port);
    return o;
}

}  // namespace

json::Value to_value(const RemoteHost& host) {
    return json::Value(declared(host)).sorted();
}

void write_text(const RemoteHost& host, std::string& out) {
    json::write(declared(host), out);
}

void write_indented(const RemoteHost& host, int level, std::string& out) {
    json::write_pretty(declared(host), out, level);
}

Result<RemoteHost> read_remote_host(const json::Value& value) {
    RemoteHost host;
    json::StructReader r("RemoteHost");
    r.required("id", host.id);
    r.required("label", host.label);
    r.required("hostname", host.hostname);
    r.optional("user", host.user);
    r.required("port", host.port);
    ORVANE_TRY(r.read(value));
    return host;
}

Result<RemoteHost> parse_remote_host(std::string_view text) {
    return json::read_text(text, read_remote_host);
}

Result<std::vector<RemoteHost>> parse_remote_hosts(std::string_view text) {
    return json::read_text(text, json::vector_of(read_remote_host));
}

}  // namespace events
