// End-to-end helpers: the real orvane-daemon in a temporary home, and a
// temporary directory that is removed with what it holds.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace app::e2e {

std::string daemonExe();

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// `orvane-daemon --socket <socket>` with HOME set to `home`, its output in
// files under `home`. Stopped (SIGKILL) and reaped when dropped.
class DaemonProcess {
  public:
    DaemonProcess(const std::filesystem::path& home, const std::filesystem::path& socket);
    // The same with another copy of the daemon (one with programs beside it).
    DaemonProcess(const std::filesystem::path& home, const std::filesystem::path& socket,
                  const std::filesystem::path& exe);
    ~DaemonProcess();
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    pid_t pid() const { return pid_; }
    // True once the socket accepts connections (within 10 s).
    bool waitAccepting() const;
    // SIGSTOP returns once the daemon is stopped: it answers nothing after.
    void signal(int sig) const;
    void kill();

  private:
    std::filesystem::path socket_;
    pid_t pid_ = -1;
};

// Kills a daemon the client launched (not our waited-for child: the app's
// background reaper collects it) and waits until it is gone.
void stopLaunched(pid_t pid);

}  // namespace app::e2e
