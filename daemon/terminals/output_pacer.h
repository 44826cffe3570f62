// When a pane's reader wakes the clients waiting for its output.
//
// The reader puts every chunk on the terminal broadcast at once, but quietly:
// waking the waiting connections costs the reader about as much as a dozen
// reads' worth of its own work (their threads are roused through the
// kernel), and each wake-up sets off a round of socket writes and reads in
// every connection, which on a busy machine takes processor time from the
// program and the reader. So receivers are woken
//   - at once for a small chunk that ends a wait: most likely a keystroke's
//     echo;
//   - after `kQuietChunks` chunks of a program that never lets the reader
//     catch up (1 to 2 MiB: several milliseconds of a fast program);
//   - at once when the reader has caught up holding no more than `kEchoSize`
//     bytes: an echo or a prompt that came in more than one read, which
//     nothing more is likely to follow;
//   - when the reader has caught up and the program writes nothing more for
//     `kSettle`; a program that keeps writing within that time, but slowly
//     enough for the reader to catch up each time, has its output announced
//     at the latest `kLongestHold` after the reader first caught up.
// Times are read only when the reader has caught up, never per chunk.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace pty {

class OutputPacer {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kQuietChunks = 256;
    static constexpr std::size_t kEchoSize = 512;
    static constexpr Clock::duration kSettle = std::chrono::microseconds(200);
    static constexpr Clock::duration kLongestHold = std::chrono::milliseconds(1);

    // A chunk of `bytes` was read, `after_wait` when the reader waited for
    // it; true when it is to wake the receivers.
    bool chunk(std::size_t bytes, bool after_wait) {
        if ((after_wait && bytes <= kEchoSize) || ++held_ >= kQuietChunks) {
            woke();
            return true;
        }
        held_bytes_ += bytes;
        return false;
    }

    // Whether output went out quietly since the last wake-up.
    bool holding() const { return held_ > 0; }

    // The reader has caught up at `now` while holding output: how long to
    // wait for more before waking the receivers; zero to wake them now.
    Clock::duration settle(Clock::time_point now) {
        if (held_bytes_ <= kEchoSize) return Clock::duration::zero();
        if (!caught_up_) {
            caught_up_ = true;
            caught_up_at_ = now;
        }
        const Clock::duration left = kLongestHold - (now - caught_up_at_);
        return std::clamp(left, Clock::duration::zero(), kSettle);
    }

    // The receivers were woken.
    void woke() {
        held_ = 0;
        held_bytes_ = 0;
        caught_up_ = false;
    }

  private:
    int held_ = 0;
    std::size_t held_bytes_ = 0;
    // When the reader first caught up since the last wake-up, if it has.
    bool caught_up_ = false;
    Clock::time_point caught_up_at_{};
};

}  // namespace pty
