// Test helpers: waiting for a condition, reading this process's descriptors
// and children from /proc.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/posix/tests/run_on_pty.h"

namespace host_test {

// Polls `done` until it holds or `limit` passes; whether it held.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

inline std::set<int> openDescriptors() {
    std::set<int> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return fds;
    const int own = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != own) fds.insert(fd);
    }
    ::closedir(dir);
    return fds;
}

// Descriptors open now that were not open before: what a test left behind.
// (Another test of the same process may close one of its own meanwhile.)
inline std::set<int> openedSince(const std::set<int>& before) {
    std::set<int> left;
    for (const int fd : openDescriptors())
        if (!before.count(fd)) left.insert(fd);
    return left;
}

// Every process whose parent is this one, zombies included.
inline std::vector<pid_t> children() {
    std::vector<pid_t> out;
    for (const posix_test::ChildState& child : posix_test::child_processes()) {
        out.push_back(child.pid);
    }
    return out;
}

inline bool processGone(pid_t pid) {
    return ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0;
}


// A value one thread sets and another waits for.
template <typename T>
class Slot {
  public:
    void set(T value) {
        // Notified under the lock: a waiter that returns may destroy the slot.
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
        set_ = true;
        changed_.notify_all();
    }
    // Waits up to `limit`; whether it was set.
    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return set_; });
    }
    T get() {
        std::lock_guard lock(mutex_);
        return value_;
    }
    bool isSet() {
        std::lock_guard lock(mutex_);
        return set_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    T value_{};
    bool set_ = false;
};

}  // namespace host_test
