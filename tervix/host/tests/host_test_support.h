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

// Every process whose parent is this one, zombies included.
inline std::vector<pid_t> children() {
    std::vector<pid_t> out;
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == ::getpid()) out.push_back(pid);
    }
    ::closedir(proc);
    return out;
}

inline bool processGone(pid_t pid) {
    return ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0;
}

// Waits until everything posted to `queue` so far has run, so the queue's
// thread holds no reference that would make it the one to destroy what the
// test releases next.
template <typename Queue>
inline void drain(Queue& queue) {
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
    queue.post([&] {
        std::lock_guard lock(mutex);
        done = true;
        ran.notify_all();
    });
    std::unique_lock lock(mutex);
    ran.wait(lock, [&] { return done; });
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
