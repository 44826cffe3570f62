/*
 * Converts the daemon's tailnet device between JSON and the struct. Reading requires "state" and
 * takes the other keys as optional; writing uses the same keys, so a renamed key must change on
 * both sides.
 */
#include "app/core/server/tailscale_device.h"

#include "support/json/struct_reader.h"

namespace app {

Result<TailscaleDevice> TailscaleDevice::read(const json::Value& value) {
    TailscaleDevice d;
    json::StructReader r("TailscaleDevice");
    r.required("state", d.state);
    r.optional("auth_url", d.auth_url);
    r.optional("login", d.login);
    r.optional("name", d.name);
    r.optional("tags", d.tags);
    r.optional("cert", d.cert);
    r.optional("cert_error", d.cert_error);
    r.optional("error", d.error);
    ORVANE_TRY(r.read(value));
    return d;
}

json::Value TailscaleDevice::toJson() const {
    json::Object o;
    o.append("state", state);
    // Tests presence, not value: a cert of false or an empty auth_url is still written.
    if (auth_url) o.append("auth_url", *auth_url);
    if (login) o.append("login", *login);
    if (name) o.append("name", *name);
    if (tags) o.append("tags", json::Array(tags->begin(), tags->end()));
    if (cert) o.append("cert", *cert);
    if (cert_error) o.append("cert_error", *cert_error);
    if (error) o.append("error", *error);
    return o;
}

}  // namespace app
