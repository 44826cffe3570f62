/*
 * Forwards each DaemonLink call to the DaemonClientCore held by reference, which must outlive this
 * adapter; resumeOutput maps to the core's resumeReading.
 */
#include "app/core/client/daemon_link.h"

#include "app/core/client/daemon_client_core.h"

namespace app {

void CoreDaemonLink::request(JSONValue::Object body, ReplyHandler handler) {
    core_.request(std::move(body), std::move(handler));
}

void CoreDaemonLink::snapshot(SnapshotHandler handler) { core_.snapshot(std::move(handler)); }

void CoreDaemonLink::send(const Msg& message) { core_.send(message); }

void CoreDaemonLink::resumeOutput() { core_.resumeReading(); }

}  // namespace app
