// Test helpers: run a program on a fresh pseudo-terminal and collect what it
// printed and how it ended.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/posix/child_process.h"
#include "support/posix/environment.h"
#include "support/posix/pty.h"
#include "support/posix/spawn.h"

namespace posix_test {

struct Finished {
    std::string output;
    posix::ExitStatus status;
};

// Reads the master until every holder of the slave has closed it (EIO), or
// gives up after `limit` of silence.
inline std::string read_until_hangup(int master,
                                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::string out;
    char buf[4096];
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(limit.count())) <= 0) break;
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

inline posix::SpawnRequest request(std::vector<std::string> argv) {
    posix::SpawnRequest req;
    req.argv = std::move(argv);
    req.env = posix::Environment::inherited().entries();
    return req;
}

// Spawns, reads all output, reaps. A spawn failure gives its message in
// `error` and an empty output.
struct Run {
    std::string error;
    Finished finished;
};

inline Run run_on_pty(const posix::SpawnRequest& req) {
    Run run;
    auto pair = posix::open_pty({80, 24});
    if (!pair) {
        run.error = pair.message();
        return run;
    }
    auto child = posix::spawn_on_pty(req, pair->slave.get());
    pair->slave.reset();
    if (!child) {
        run.error = child.message();
        return run;
    }
    run.finished.output = read_until_hangup(pair->master.get());
    // A program still running after the reading gave up is stopped here, so no
    // test leaves one behind.
    if (auto early = child->try_wait(); early.ok() && !*early) (void)child->signal(SIGKILL);
    auto status = child->wait();
    if (status) run.finished.status = *status;
    return run;
}

// A child of this process and its state letter from /proc ('Z': ended, not reaped).
struct ChildState {
    pid_t pid;
    char state;
};

inline std::vector<ChildState> child_processes() {
    std::vector<ChildState> children;
    DIR* proc = ::opendir("/proc");
    if (!proc) return children;
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // "pid (comm) state ppid ...": comm may hold spaces, so parse after ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == ::getpid()) children.push_back({pid, state});
    }
    ::closedir(proc);
    return children;
}

// Children of this process that have ended but were not reaped.
inline std::vector<pid_t> zombie_children() {
    std::vector<pid_t> zombies;
    for (const ChildState& child : child_processes()) {
        if (child.state == 'Z') zombies.push_back(child.pid);
    }
    return zombies;
}

// Whether `pid` has gone entirely (no zombie either), waiting up to `limit`.
inline bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A temporary directory removed with its files at the end of the test.
class TempDir {
  public:
    TempDir() {
        char name[] = "/tmp/orvane-posix-XXXXXX";
        path_ = ::mkdtemp(name) ? name : "";
    }
    ~TempDir() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& path() const { return path_; }
    std::string write(const std::string& name, const std::string& text, mode_t mode) const {
        const std::string file = path_ + "/" + name;
        std::ofstream(file) << text;
        ::chmod(file.c_str(), mode);
        return file;
    }

  private:
    std::string path_;
};

}  // namespace posix_test
