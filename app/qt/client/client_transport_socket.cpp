#include "app/qt/client/client_transport_socket.h"

#include <QLocalSocket>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>

#include "app/core/client/daemon_client_core.h"
#include "app/core/client/daemon_launch.h"
#include "app/core/client/daemon_peer.h"
#include "app/core/client/socket_pump.h"

namespace app {

struct QtTransport::Connection {
    // Until the connection is made; then the pump owns the socket.
    QLocalSocket* connecting = nullptr;
    std::unique_ptr<SocketPump> pump;
    QSocketNotifier* ready = nullptr;     // the pump has bytes or the end
    QSocketNotifier* writable = nullptr;  // room for what waits in `unsent`
    // Bytes QLocalSocket read before it handed the socket over.
    std::string early;
    // What the pump handed over and the core has not been given yet.
    std::string_view taken;
    bool ended = false;  // the end of the connection follows `taken`
    bool failed = false;  // a write failed: the connection ends
    bool paused = false;
    std::string unsent;
    std::size_t sent = 0;
};

QtTransport::QtTransport(std::string daemonExecutable, QObject* parent)
    : QObject(parent), daemonExecutable_(std::move(daemonExecutable)) {
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    connect(&wake_, &QTimer::timeout, this, [this] { core_->tick(); });
}

QtTransport::~QtTransport() {
    while (!connections_.empty()) close(connections_.begin()->first);
}

QtTransport::Connection* QtTransport::connection(ConnectionId id) const {
    auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second.get();
}

void QtTransport::open(ConnectionId id, const std::string& path) {
    auto c = std::make_unique<Connection>();
    auto* s = new QLocalSocket(this);
    c->connecting = s;
    connections_[id] = std::move(c);
    // Queued: a connection error can be signalled from inside connectToServer.
    connect(s, &QLocalSocket::connected, this, [this, id, path] { onConnected(id, path); },
            Qt::QueuedConnection);
    connect(s, &QLocalSocket::disconnected, this, [this, id] { onEnded(id); },
            Qt::QueuedConnection);
    connect(
        s, &QLocalSocket::errorOccurred, this,
        [this, id](QLocalSocket::LocalSocketError error) {
            if (error != QLocalSocket::SocketTimeoutError) onEnded(id);
        },
        Qt::QueuedConnection);
    s->connectToServer(QString::fromStdString(path));
}

void QtTransport::onConnected(ConnectionId id, const std::string& path) {
    Connection* c = connection(id);
    if (c == nullptr || c->connecting == nullptr) return;
    QLocalSocket* s = c->connecting;
    auto peer = checkDaemonPeer(static_cast<int>(s->socketDescriptor()), path);
    if (!peer) {
        core_->refused(id, peer.error());
        return;
    }
    // The pump reads its own descriptor of the socket; QLocalSocket, whose
    // own reads would race it, lets go of its descriptor (closing it does
    // not end the connection while ours is open).
    const int fd = ::fcntl(static_cast<int>(s->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        core_->closed(id);
        return;
    }
    if (s->bytesAvailable() > 0) {
        const QByteArray early = s->readAll();
        c->early.assign(early.constData(), static_cast<std::size_t>(early.size()));
        c->taken = c->early;
    }
    c->connecting = nullptr;
    s->disconnect(this);
    s->abort();
    s->deleteLater();

    c->pump = std::make_unique<SocketPump>(fd);
    c->ready = new QSocketNotifier(c->pump->readyFd(), QSocketNotifier::Read, this);
    connect(c->ready, &QSocketNotifier::activated, this, [this, id] { deliver(id); });
    c->writable = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    c->writable->setEnabled(false);
    connect(c->writable, &QSocketNotifier::activated, this, [this, id] { flushWrites(id); });
    if (!c->taken.empty()) c->pump->nudge();
    if (!c->unsent.empty()) flushWrites(id);
    core_->connected(id);
}

void QtTransport::deliver(ConnectionId id) {
    Connection* c = connection(id);
    if (c == nullptr || c->pump == nullptr) return;
    // One take a turn: what the reader adds meanwhile waits for the next
    // turn, so a stream never keeps the main thread from painting.
    if (c->taken.empty() && !c->ended) {
        const SocketPump::Taken taken = c->pump->take();
        c->taken = taken.bytes;
        c->ended = taken.ended;
    }
    // Bytes that came with the end of the connection are handed over even
    // while paused.
    const bool ending = c->ended || c->failed;
    while (!c->taken.empty()) {
        if (c->paused && !ending) return;
        const std::string_view slice = c->taken.substr(0, kSlice);
        c->taken.remove_prefix(slice.size());
        // The core copies what it keeps; it may close the connection.
        core_->received(id, slice);
        c = connection(id);
        if (c == nullptr) return;
    }
    if (ending) onEnded(id);
}

void QtTransport::onEnded(ConnectionId id) {
    if (connection(id) != nullptr) core_->closed(id);
}

void QtTransport::write(ConnectionId id, const std::string& frame) {
    Connection* c = connection(id);
    if (c == nullptr || c->failed) return;
    c->unsent.append(frame);
    // Out now, not when the event loop next gets round to the socket: a
    // typed key waits for nothing on its way to the daemon.
    if (c->pump != nullptr) flushWrites(id);
}

void QtTransport::flushWrites(ConnectionId id) {
    Connection* c = connection(id);
    if (c == nullptr || c->pump == nullptr || c->failed) return;
    while (c->sent < c->unsent.size()) {
        const ssize_t n = ::send(c->pump->fd(), c->unsent.data() + c->sent, c->unsent.size() - c->sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c->sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            c->writable->setEnabled(true);
            return;
        } else {
            // Reported from the event loop, after what was read before it.
            c->failed = true;
            c->writable->setEnabled(false);
            c->ready->setEnabled(true);
            c->pump->nudge();
            return;
        }
    }
    c->unsent.clear();
    c->sent = 0;
    c->writable->setEnabled(false);
}

void QtTransport::close(ConnectionId id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    std::unique_ptr<Connection> c = std::move(it->second);
    connections_.erase(it);
    if (c->connecting != nullptr) {
        c->connecting->disconnect(this);
        c->connecting->abort();
        c->connecting->deleteLater();
    }
    // The notifiers let go of the descriptors before the pump closes them;
    // either may be the one whose signal is running now.
    for (QSocketNotifier* notifier : {c->ready, c->writable}) {
        if (notifier == nullptr) continue;
        notifier->setEnabled(false);
        notifier->disconnect(this);
        notifier->deleteLater();
    }
    // Stops and joins the reader.
    c->pump.reset();
}

void QtTransport::pauseReading(ConnectionId id, bool paused) {
    Connection* c = connection(id);
    if (c == nullptr || c->pump == nullptr || c->paused == paused) return;
    c->paused = paused;
    c->pump->pause(paused);
    if (c->failed) return;
    // While paused nothing is taken, so the pump's signal is not watched.
    c->ready->setEnabled(!paused);
    // What was taken and not yet handed over is handed over from the event
    // loop, not from inside the core's call.
    if (!paused) c->pump->nudge();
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
