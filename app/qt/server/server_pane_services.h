// What the Server settings page acts on besides the stores: the daemon
// link for its requests, the client whose `down` and `stale` it shows, the
// lid option, this computer's name, stopping the daemon, and opening a web
// address in the browser. Tests fill it with stand-ins.
#pragma once

#include <QUrl>

#include <functional>
#include <string>

#include "support/result.h"

namespace app {

class DaemonClient;
class DaemonLink;
class LidAwake;

struct ServerPaneServices {
    DaemonLink* link = nullptr;
    // None: the page shows the daemon as up and current.
    DaemonClient* client = nullptr;
    LidAwake* lid = nullptr;
    std::string computerName;
    std::function<Result<void>()> restartDaemon;
    std::function<void(const QUrl&)> openUrl;
};

}  // namespace app
