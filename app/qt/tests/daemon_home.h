// The real daemon in a temporary home, with HOME pointing there for as long
// as it lives, so that whatever the app or a daemon it launches writes stays
// in that home.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <filesystem>

#include "app/tests/daemon_process.h"

namespace app::qt_test {

struct DaemonHome {
    e2e::TempDir home;
    std::filesystem::path socket = home.path() / ".orvane/daemon.sock";
    e2e::DaemonProcess daemon{home.path(), socket};
    QByteArray oldHome = qgetenv("HOME");

    DaemonHome() { qputenv("HOME", QByteArray::fromStdString(home.path().string())); }
    ~DaemonHome() { qputenv("HOME", oldHome); }
    DaemonHome(const DaemonHome&) = delete;
    DaemonHome& operator=(const DaemonHome&) = delete;
};

}  // namespace app::qt_test
