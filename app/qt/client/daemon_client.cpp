/*
 * Builds the transport and the core around each other, then turns the core's status reports into
 * Qt signals, emitting one only when its value differs from the last announced.
 */
#include "app/qt/client/daemon_client.h"

#include "app/core/client/daemon_location.h"
#include "app/qt/client/client_transport_socket.h"

namespace app {

DaemonClient& DaemonClient::shared() {
    // Never deleted, so its destructor does not run at exit.
    static DaemonClient* client = new DaemonClient(daemonSocketPath(), daemonExecutable());
    return *client;
}

DaemonClient::DaemonClient(std::string socketPath, std::string daemonExecutable, QObject* parent)
    : QObject(parent),
      transport_(new QtTransport(std::move(daemonExecutable), this)),
      core_(std::make_unique<DaemonClientCore>(*transport_, std::move(socketPath))) {
    // The core's constructor needs the transport, so the transport learns of its core only here,
    // before start().
    transport_->attach(*core_);
    core_->hooks().onStatus = [this] {
        if (core_->down() != down_) {
            down_ = core_->down();
            emit downChanged(down_);
        }
        if (core_->stale() != stale_) {
            stale_ = core_->stale();
            emit staleChanged(stale_);
        }
    };
}

DaemonClient::~DaemonClient() {
    // The transport (a child) goes first, while the core it reports to exists.
    delete transport_;
}

}  // namespace app
