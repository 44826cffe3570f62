// The "push." requests: the phones paired for push notifications, kept in
// the terminal table's device registry (each request runs under its lock).
#pragma once

#include "daemon/protocol/request.h"
#include "support/json/value.h"

namespace pty {
class Terminals;
}

namespace server {

// "ok", or the registry's error ("invalid push device", a file error).
json::Value push_register(pty::Terminals& terminals, const Request::PushRegister& request);
// "ok" (also for a token nobody registered), or the error of a failed save.
json::Value push_unregister(pty::Terminals& terminals, const Request::PushUnregister& request);
// {"id","type":"push.list","devices"} in registration order.
json::Value push_list(pty::Terminals& terminals, const Request::PushList& request);

}  // namespace server
