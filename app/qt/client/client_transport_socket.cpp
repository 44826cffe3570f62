#include "app/qt/client/client_transport_socket.h"

#include <QLocalSocket>

#include <poll.h>

#include "app/core/client/daemon_client_core.h"
#include "app/core/client/daemon_launch.h"
#include "app/core/client/daemon_peer.h"

namespace app {

QtTransport::QtTransport(std::string daemonExecutable, QObject* parent)
    : QObject(parent), daemonExecutable_(std::move(daemonExecutable)) {
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    connect(&wake_, &QTimer::timeout, this, [this] { core_->tick(); });
}

QtTransport::~QtTransport() {
    for (auto& [id, s] : sockets_) {
        s->disconnect(this);
        s->abort();
    }
}

QLocalSocket* QtTransport::socket(ConnectionId id) const {
    auto it = sockets_.find(id);
    return it == sockets_.end() ? nullptr : it->second;
}

void QtTransport::open(ConnectionId id, const std::string& path) {
    auto* s = new QLocalSocket(this);
    s->setReadBufferSize(kReadBufferSize);
    sockets_[id] = s;
    // Queued: a connection error can be signalled from inside connectToServer.
    connect(s, &QLocalSocket::connected, this, [this, id, path] { onConnected(id, path); },
            Qt::QueuedConnection);
    connect(s, &QLocalSocket::readyRead, this, [this, id] { onReadyRead(id); },
            Qt::QueuedConnection);
    connect(s, &QLocalSocket::disconnected, this, [this, id] { onEnded(id); },
            Qt::QueuedConnection);
    // A wait for bytes that found none (see onReadyRead) ends nothing.
    connect(
        s, &QLocalSocket::errorOccurred, this,
        [this, id](QLocalSocket::LocalSocketError error) {
            if (error != QLocalSocket::SocketTimeoutError) onEnded(id);
        },
        Qt::QueuedConnection);
    s->connectToServer(QString::fromStdString(path));
}

void QtTransport::onConnected(ConnectionId id, const std::string& path) {
    QLocalSocket* s = socket(id);
    if (s == nullptr) return;
    auto peer = checkDaemonPeer(static_cast<int>(s->socketDescriptor()), path);
    if (!peer) {
        core_->refused(id, peer.error());
        return;
    }
    core_->connected(id);
    // Bytes may have come before this report was delivered.
    if (socket(id) != nullptr && s->bytesAvailable() > 0) onReadyRead(id);
}

void QtTransport::onReadyRead(ConnectionId id, bool evenPaused) {
    const auto until = now() + kReadTurn;
    for (;;) {
        QLocalSocket* s = socket(id);
        if (s == nullptr || s->bytesAvailable() <= 0) return;
        if (!evenPaused && paused_.count(id)) return;
        readBuffer_.resize(static_cast<std::size_t>(s->bytesAvailable()));
        const qint64 n = s->read(readBuffer_.data(), static_cast<qint64>(readBuffer_.size()));
        // The core copies what it keeps before anything can read again.
        if (n > 0) core_->received(id, std::string_view(readBuffer_.data(), static_cast<std::size_t>(n)));
        // While output streams, what the daemon wrote meanwhile is taken in
        // this turn too: otherwise each frame the window paints would let
        // through only what the socket holds. Only bytes already there are
        // read: the wait below never waits.
        s = socket(id);
        if (evenPaused || s == nullptr || paused_.count(id) || now() >= until) return;
        pollfd ready{static_cast<int>(s->socketDescriptor()), POLLIN, 0};
        if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLIN) == 0 || !s->waitForReadyRead(0)) return;
    }
}

void QtTransport::onEnded(ConnectionId id) {
    if (socket(id) == nullptr) return;
    // What came with the end of the stream is handled before the end.
    onReadyRead(id, true);
    if (socket(id) != nullptr) core_->closed(id);
}

void QtTransport::write(ConnectionId id, const std::string& frame) {
    QLocalSocket* s = socket(id);
    if (s == nullptr) return;
    s->write(frame.data(), static_cast<qint64>(frame.size()));
    // Out now, not when the event loop next gets round to the socket: a
    // typed key waits for nothing on its way to the daemon.
    s->flush();
}

void QtTransport::close(ConnectionId id) {
    paused_.erase(id);
    QLocalSocket* s = socket(id);
    if (s == nullptr) return;
    sockets_.erase(id);
    s->disconnect(this);
    s->abort();
    s->deleteLater();
}

void QtTransport::pauseReading(ConnectionId id, bool paused) {
    if (paused) {
        if (socket(id) != nullptr) paused_.insert(id);
        return;
    }
    if (paused_.erase(id) == 0) return;
    // What arrived meanwhile signals nothing new: it is read from the event
    // loop, not from inside the core's call.
    QMetaObject::invokeMethod(this, [this, id] { onReadyRead(id); }, Qt::QueuedConnection);
}

Result<void> QtTransport::launch() {
    auto pid = launchDaemon(daemonExecutable_, core_->socketPath());
    if (!pid) return pid.error();
    return {};
}

void QtTransport::wakeAt(std::optional<ClientClock::time_point> deadline) {
    if (!deadline) {
        wake_.stop();
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now());
    wake_.start(static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
}

}  // namespace app
