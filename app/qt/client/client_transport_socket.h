// DaemonClientCore's transport on the Qt event loop. Every report reaches the
// core from the event loop, never from inside a call the core made, so the
// core is not re-entered.
//
// QLocalSocket makes the connection; once it is made (and the peer checked)
// the socket is read on a thread of its own (SocketPump), so the daemon's
// output keeps coming off the socket while the main thread paints, and the
// main thread takes what has accumulated each turn of its event loop.
// Writes stay on the main thread. A connection paused for a backlog is not
// read, so its end is noticed once reading goes on, after what came before.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/core/client/client_transport.h"

class QLocalSocket;
class QSocketNotifier;

namespace app {

class DaemonClientCore;
class SocketPump;

class QtTransport : public QObject, public ClientTransport {
    Q_OBJECT
  public:
    // The most the core is handed at once: a pane behind stops the reading
    // after one such slice, so this bounds what a backlogged pane receives
    // beyond its limit.
    static constexpr std::size_t kSlice = 512 * 1024;

    QtTransport(std::string daemonExecutable, QObject* parent = nullptr);
    ~QtTransport() override;

    void attach(DaemonClientCore& core) { core_ = &core; }

    void open(ConnectionId id, const std::string& path) override;
    void write(ConnectionId id, const std::string& frame) override;
    void close(ConnectionId id) override;
    Result<void> launch() override;
    void wakeAt(std::optional<ClientClock::time_point> deadline) override;
    ClientClock::time_point now() const override { return ClientClock::now(); }
    void pauseReading(ConnectionId id, bool paused) override;

  private:
    struct Connection;

    void onConnected(ConnectionId id, const std::string& path);
    // Hands the core what the reader took off the socket since last time.
    void deliver(ConnectionId id);
    void flushWrites(ConnectionId id);
    void onEnded(ConnectionId id);
    Connection* connection(ConnectionId id) const;

    std::string daemonExecutable_;
    DaemonClientCore* core_ = nullptr;
    std::map<ConnectionId, std::unique_ptr<Connection>> connections_;
    QTimer wake_;
};

}  // namespace app
