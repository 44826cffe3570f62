// A relay between the app and its daemon, for the desktop benchmarks: it
// listens on a socket of its own, passes every byte on unchanged in both
// directions, and counts on the way what tells that output was lost between
// the daemon and the app. Neither program records that anywhere else: a
// client that falls behind gets an "output.gap" notice in place of the
// output the daemon dropped, and the app then attaches again and feeds what
// the replay buffer still holds ("gap": true in the reply when even that no
// longer reaches back to what it had).
//
// The relay holds at most 1 MiB per direction, so a slow app still holds the
// daemon back as on a direct connection; it adds one hop and that buffer.
// Measured beside `--no-tap`, the app's rates through it stay within the
// run-to-run spread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>

namespace desktop_bench {

class DaemonTap {
  public:
    struct Counts {
        // "output.gap" notices, and the messages they say were skipped.
        std::uint64_t gaps = 0;
        std::uint64_t missed = 0;
        // "attach" requests of the app, and replies to them whose replay
        // starts after what the app had seen.
        std::uint64_t attaches = 0;
        std::uint64_t shortReplays = 0;

        Counts since(const Counts& before) const;
        bool any() const { return gaps || attaches || shortReplays; }
    };

    // Listens at `socket` (its directory is made, private to the user) and
    // connects each client that comes to `daemon`. Null, with the reason on
    // standard error, when it cannot listen.
    static std::unique_ptr<DaemonTap> start(std::filesystem::path daemon, std::filesystem::path socket);
    ~DaemonTap();
    DaemonTap(const DaemonTap&) = delete;
    DaemonTap& operator=(const DaemonTap&) = delete;

    const std::filesystem::path& socket() const { return socket_; }
    Counts counts() const;

  private:
    DaemonTap() = default;
    void run();

    std::filesystem::path daemon_;
    std::filesystem::path socket_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<std::uint64_t> gaps_{0};
    std::atomic<std::uint64_t> missed_{0};
    std::atomic<std::uint64_t> attaches_{0};
    std::atomic<std::uint64_t> shortReplays_{0};
};

}  // namespace desktop_bench
