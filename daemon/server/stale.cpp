#include "daemon/server/stale.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

namespace startup {

namespace {

// Written once under the once-flag, then only read; `captured` publishes them.
std::once_flag capture_once;
std::atomic<bool> captured{false};
std::optional<ExeIdentity> exe_at_start;
std::uint64_t start_seconds = 0;

}  // namespace

std::optional<ExeIdentity> exe_identity() {
    // The path the kernel reports, not /proc/self/exe itself: following that
    // link would reach the file we were started from even after it was
    // replaced, and the replacement is exactly what must show.
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return std::nullopt;
    path.resize(static_cast<std::size_t>(n));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return ExeIdentity{
        .device = static_cast<std::uint64_t>(st.st_dev),
        .inode = static_cast<std::uint64_t>(st.st_ino),
        .mtime_seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec),
        .mtime_nanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec),
    };
}

void capture() {
    std::call_once(capture_once, [] {
        exe_at_start = exe_identity();
        const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
        start_seconds = seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
        captured.store(true, std::memory_order_release);
    });
}

bool stale() {
    if (!captured.load(std::memory_order_acquire) || !exe_at_start) return false;
    return exe_identity() != exe_at_start;
}

std::uint64_t started_at() {
    return captured.load(std::memory_order_acquire) ? start_seconds : 0;
}

}  // namespace startup
