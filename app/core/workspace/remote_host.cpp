/*
 * Recognises Kali machines and converts a host to and from JSON. The two written forms differ for
 * a host with no user: `wire` sends null, while `toJson` leaves the field out.
 */
#include "app/core/workspace/remote_host.h"

#include <algorithm>
#include <cctype>

#include "app/core/client/wire_integer.h"
#include "support/json/struct_reader.h"

namespace app {

bool RemoteHost::isKali() const {
    // `rfind` from position 0 matches only at the start. A machine entered by name instead of
    // address returns false here, whatever its label says.
    if (hostname.rfind("192.168.64.", 0) != 0) return false;
    // The space keeps a match from running across the end of the label into the host name.
    std::string text = label + " " + hostname;
    // Host names and labels of such machines are ASCII; fold that case only.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text.find("kali") != std::string::npos;
}

JSONValue RemoteHost::wire() const {
    JSONValue::Object o;
    o["id"] = id;
    o["label"] = label;
    o["hostname"] = hostname;
    o["user"] = user ? JSONValue(*user) : JSONValue(nullptr);
    // A double holds integers exactly up to 2^53, far above the port range.
    o["port"] = JSONValue(static_cast<double>(port));
    return o;
}

Result<RemoteHost> RemoteHost::read(const json::Value& value) {
    RemoteHost h;
    json::StructReader r("RemoteHost");
    r.required("id", h.id);
    r.required("label", h.label);
    r.required("hostname", h.hostname);
    r.optional("user", h.user);
    r.required("port", h.port, readInteger<std::int64_t>);
    ORVANE_TRY(r.read(value));
    return h;
}

json::Value RemoteHost::toJson() const {
    json::Object o;
    o.append("id", id);
    o.append("label", label);
    o.append("hostname", hostname);
    if (user) o.append("user", *user);
    o.append("port", port);
    return o;
}

}  // namespace app
