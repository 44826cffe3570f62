/*
 * Builds an owner's JSON object with its keys already ascending.
 */
#include "events/owner.h"

namespace events {

json::Value to_value(const Owner& owner) {
    json::Object o;
    o.set("name", owner.name);
    o.set("pid", owner.pid);
    return o;
}

}  // namespace events
