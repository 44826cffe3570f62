// A plain-socket transport for driving DaemonClientCore in end-to-end tests:
// the test pumps it, so it can also stop reading on purpose.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core/client/client_transport.h"
#include "app/core/client/daemon_client_core.h"

namespace app::e2e {

class PollTransport : public ClientTransport {
  public:
    explicit PollTransport(std::string daemonExe) : exe_(std::move(daemonExe)) {}
    ~PollTransport() override;

    void attach(DaemonClientCore& core) { core_ = &core; }

    void open(ConnectionId id, const std::string& path) override;
    void write(ConnectionId id, const std::string& frame) override;
    void close(ConnectionId id) override;
    Result<void> launch() override;
    void wakeAt(std::optional<ClientClock::time_point> deadline) override { wake_ = deadline; }
    ClientClock::time_point now() const override { return ClientClock::now(); }

    // Delivers connection reports, reads and due timers until `done` holds or
    // `limit` passes; returns `done()`.
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Pumps until the attached core is live or has given up; true when live.
    bool pumpUntilLive();
    // Sends a request through the attached core and pumps until its reply.
    Result<Msg> call(JSONValue::Object body);
    // Shuts every open connection down, as a lost connection would end.
    void breakConnections();

    // HOME for daemons the client launches, so they keep their files in the
    // test's temporary home (empty: this process's HOME).
    std::string launchHome;
    // Receive buffer size asked for new connections (0: the system's).
    int receiveBuffer = 0;
    // Every byte received, in order, per connection.
    std::map<ConnectionId, std::string> received;
    // Frames written, in order.
    std::vector<std::string> writtenFrames;
    std::vector<pid_t> launched;

  private:
    void pumpOnce(std::chrono::milliseconds wait);

    std::string exe_;
    DaemonClientCore* core_ = nullptr;
    std::map<ConnectionId, int> fds_;
    std::deque<std::function<void()>> reports_;
    std::optional<ClientClock::time_point> wake_;
};

}  // namespace app::e2e
