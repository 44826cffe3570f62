// What the stores ask of the daemon client: requests with a reply, the
// snapshot request, and fire-and-forget messages. DaemonClientCore is the one
// real implementation; tests answer in memory.
#pragma once

#include <functional>

#include "app/core/client/event_snapshot.h"
#include "app/core/client/json_value.h"
#include "app/core/client/msg.h"
#include "support/result.h"

namespace app {

class DaemonClientCore;

class DaemonLink {
  public:
    using ReplyHandler = std::function<void(Result<Msg>)>;
    using SnapshotHandler = std::function<void(Result<EventSnapshot>)>;

    virtual ~DaemonLink() = default;
    virtual void request(JSONValue::Object body, ReplyHandler handler) = 0;
    virtual void snapshot(SnapshotHandler handler) = 0;
    // Dropped silently unless the client is connected.
    virtual void send(const Msg& message) = 0;
    // The views have parsed their backlog: output may be read again.
    virtual void resumeOutput() {}
};

class CoreDaemonLink final : public DaemonLink {
  public:
    explicit CoreDaemonLink(DaemonClientCore& core) : core_(core) {}
    void request(JSONValue::Object body, ReplyHandler handler) override;
    void snapshot(SnapshotHandler handler) override;
    void send(const Msg& message) override;
    void resumeOutput() override;

  private:
    DaemonClientCore& core_;
};

}  // namespace app
