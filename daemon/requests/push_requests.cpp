/*
 * Registers, removes and lists push devices. Each handler passes a callback to the terminal table,
 * which runs it on the device registry and hands back its result, from which the reply is built.
 */
#include "daemon/requests/push_requests.h"

#include "daemon/protocol/error_reply.h"
#include "daemon/requests/layout_requests.h"
#include "daemon/terminals/pty.h"

namespace server {

// The callback captures by reference, which holds because its result is already needed when
// with_devices returns.
json::Value push_register(pty::Terminals& terminals, const Request::PushRegister& request) {
    auto registered = terminals.with_devices(
        [&](push::Devices& devices) { return devices.register_device(request.device); });
    return registered ? ok_reply(request.id) : error(request.id, registered.error());
}

json::Value push_unregister(pty::Terminals& terminals, const Request::PushUnregister& request) {
    auto removed = terminals.with_devices(
        [&](push::Devices& devices) { return devices.unregister(request.token); });
    return removed ? ok_reply(request.id) : error(request.id, removed.error());
}

json::Value push_list(pty::Terminals& terminals, const Request::PushList& request) {
    // The devices become a JSON value inside the callback, so no reference into the registry is
    // used after the lock is released.
    json::Value devices = terminals.with_devices(
        [](push::Devices& registry) { return push::to_value(registry.devices()); });
    return json::Value(json::Object{{"devices", std::move(devices)},
                                    {"id", json::Value(request.id)},
                                    {"type", json::Value("push.list")}});
}

}  // namespace server
