#include "app/qt/config/config_file_watch.h"

#include <system_error>

namespace app {

namespace fs = std::filesystem;

namespace {

QString qpath(const fs::path& p) {
    return QString::fromStdString(p.string());
}

}  // namespace

ConfigFileWatch::ConfigFileWatch(QObject* parent) : QObject(parent) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    // Not put off by further events: a folder that never rests (other
    // programs' files beside this one) still gets its look.
    const auto stir = [this] {
        if (!settle_.isActive()) settle_.start();
    };
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, stir);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, stir);
    connect(&settle_, &QTimer::timeout, this, [this] {
        // A file renamed over or removed is no longer watched; a folder made
        // meanwhile is watched in place of the one above it.
        rearm();
        if (changed) changed();
    });
}

void ConfigFileWatch::watch(const fs::path& file) {
    file_ = file;
    rearm();
}

void ConfigFileWatch::rearm() {
    if (const QStringList files = watcher_.files(); !files.isEmpty()) watcher_.removePaths(files);
    if (const QStringList folders = watcher_.directories(); !folders.isEmpty())
        watcher_.removePaths(folders);
    if (file_.empty()) return;
    std::error_code ec;
    if (fs::exists(file_, ec)) watcher_.addPath(qpath(file_));
    fs::path folder = file_.parent_path();
    while (!folder.empty() && !fs::is_directory(folder, ec) && folder != folder.parent_path())
        folder = folder.parent_path();
    if (!folder.empty() && fs::is_directory(folder, ec)) watcher_.addPath(qpath(folder));
}

}  // namespace app
