// The app's one link to the daemon: the client core on the Qt event loop,
// with `down` and `stale` observable by views.
#pragma once

#include <QObject>

#include <memory>
#include <string>

#include "app/core/client/daemon_client_core.h"

namespace app {

class QtTransport;

class DaemonClient : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool down READ down NOTIFY downChanged)
    Q_PROPERTY(bool stale READ stale NOTIFY staleChanged)
  public:
    // The socket and executable named by ORVANE_SOCKET and ORVANE_DAEMON, or
    // their defaults; created on first use (after the application object).
    static DaemonClient& shared();

    DaemonClient(std::string socketPath, std::string daemonExecutable, QObject* parent = nullptr);
    ~DaemonClient() override;

    DaemonClientCore& core() { return *core_; }
    DaemonClientCore::Hooks& hooks() { return core_->hooks(); }
    void start() { core_->start(); }

    bool down() const { return core_->down(); }
    bool stale() const { return core_->stale(); }

  signals:
    void downChanged(bool down);
    void staleChanged(bool stale);

  private:
    QtTransport* transport_;
    std::unique_ptr<DaemonClientCore> core_;
    bool down_ = false;
    bool stale_ = false;
};

}  // namespace app
