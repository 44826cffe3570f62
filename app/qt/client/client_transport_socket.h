// DaemonClientCore's transport on QLocalSocket and the Qt event loop. Every
// report reaches the core from the event loop, never from inside a call the
// core made, so the core is not re-entered.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <map>
#include <set>
#include <string>

#include "app/core/client/client_transport.h"

class QLocalSocket;

namespace app {

class DaemonClientCore;

class QtTransport : public QObject, public ClientTransport {
    Q_OBJECT
  public:
    // The most one read takes off a socket: bounded, for a paused connection
    // to leave the daemon's writes in the socket, and large, because the
    // main thread reads once per turn of its event loop, between frames.
    static constexpr qint64 kReadBufferSize = 4 * 1024 * 1024;
    // How long one turn of the event loop goes on reading a streaming socket.
    static constexpr std::chrono::milliseconds kReadTurn{4};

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
    void onConnected(ConnectionId id, const std::string& path);
    // `evenPaused`: the end of the connection, whose last bytes are reported
    // whatever else waits.
    void onReadyRead(ConnectionId id, bool evenPaused = false);
    void onEnded(ConnectionId id);
    QLocalSocket* socket(ConnectionId id) const;

    std::string daemonExecutable_;
    DaemonClientCore* core_ = nullptr;
    std::map<ConnectionId, QLocalSocket*> sockets_;
    std::set<ConnectionId> paused_;
    // What one ready-read takes off a socket, reused from read to read.
    std::string readBuffer_;
    QTimer wake_;
};

}  // namespace app
