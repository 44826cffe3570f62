// Tells when the configuration file may have changed, as it happens: the
// kernel reports writes to the file and, since editors save by renaming a
// new file over the old one (or create the file), changes of the folder
// that holds it, or of the nearest folder above that exists. Reported a
// moment after the first such event, so that a save written in several
// steps is mostly read whole (a later step is reported again). Nothing runs
// while nothing changes: no timer, no look at the file.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <filesystem>
#include <functional>

namespace app {

class ConfigFileWatch : public QObject {
  public:
    // How long after the first event a change is reported.
    static constexpr int kSettleMs = 50;

    explicit ConfigFileWatch(QObject* parent = nullptr);

    // Starts watching `file` (again), in place of what was watched.
    void watch(const std::filesystem::path& file);
    // Called on the main thread after the file or its folder changed; the
    // listener looks at the file to see whether it did.
    std::function<void()> changed;

  private:
    void rearm();

    QFileSystemWatcher watcher_;
    QTimer settle_;
    std::filesystem::path file_;
};

}  // namespace app
