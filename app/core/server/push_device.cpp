/*
 * Reads a phone from the daemon's JSON and writes it back under the same keys; token, sandbox and
 * name are required, the other two may be missing.
 */
#include "app/core/server/push_device.h"

#include "support/json/struct_reader.h"

namespace app {

Result<PushDevice> PushDevice::read(const json::Value& value) {
    PushDevice d;
    json::StructReader r("PushDevice");
    r.required("token", d.token);
    r.required("sandbox", d.sandbox);
    r.required("name", d.name);
    r.optional("start_token", d.start_token);
    r.optional("activity_token", d.activity_token);
    ORVANE_TRY(r.read(value));
    return d;
}

json::Value PushDevice::toJson() const {
    json::Object o;
    o.append("token", token);
    o.append("sandbox", sandbox);
    o.append("name", name);
    // An absent token leaves its key out, while an empty one is still written.
    if (start_token) o.append("start_token", *start_token);
    if (activity_token) o.append("activity_token", *activity_token);
    return o;
}

}  // namespace app
