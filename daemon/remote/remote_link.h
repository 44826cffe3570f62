// What a remote pane's client shares between its three threads: the frame
// writer that outlives a dropped connection, the remote terminal's id, the
// hang-up flag, and the two workers (the input pump and the ticker).
//
// Lock order: terminal slot, then Writer. The input pump holds the slot
// across a whole send; nothing takes them the other way round.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "support/json/value.h"
#include "support/posix/fd.h"

namespace remote {

// The frame sink shared by the three threads: one frame per lock, so frames
// of different threads never interleave. Without a sink (disconnected,
// finished) frames are dropped; write errors are dropped too, since only the
// main thread's reads decide that a connection is lost.
class Writer {
  public:
    void send(const json::Value& message);
    // Puts in a new connection's write half, or none (closing the old one).
    void replace(posix::Fd sink);

  private:
    std::mutex lock_;
    posix::Fd sink_;
};

// The remote terminal's id: empty until the first "spawned", then fixed.
class TerminalSlot {
  public:
    void store(std::string id) {
        std::lock_guard guard(lock_);
        id_ = std::move(id);
    }
    std::optional<std::string> get() {
        std::lock_guard guard(lock_);
        return id_;
    }
    std::mutex& lock() { return lock_; }
    // Only with lock() held.
    const std::optional<std::string>& id_locked() const { return id_; }

  private:
    std::mutex lock_;
    std::optional<std::string> id_;
};

struct PaneSize {
    std::uint16_t cols = 80;
    std::uint16_t rows = 24;
    friend bool operator==(const PaneSize&, const PaneSize&) = default;
};

// The terminal on standard input's size; 80 by 24 when it has none or
// reports a zero.
PaneSize window_size();

// Set by the signal handler and by the input pump at the end of its input;
// never reset. Lock-free, so the handler may store to it.
extern std::atomic<bool> HANGUP;
static_assert(std::atomic<bool>::is_always_lock_free);
void on_hangup(int signal);

// Messages the workers and the controller send.
json::Value input_message(const std::string& terminal, std::string_view bytes);
json::Value resize_message(const std::string& terminal, PaneSize size);
json::Value close_message(const std::string& terminal);
json::Value ping_message();

// Sends "close" for the terminal, drops the sink, waits 100 ms and ends the
// process with `code`. Safe from any thread while others write: the first
// caller ends the process through the quick exit (no static destructors
// while other threads still run); a second caller waits for it.
[[noreturn]] void finish(Writer& writer, const std::string& terminal, int code);
// Ends the process at once with `code`, on the same quick-exit path.
[[noreturn]] void quick_exit(int code);

// The workers, started once per process, never stopped: they end with it.
void start_input_pump(std::shared_ptr<TerminalSlot> slot, std::shared_ptr<Writer> writer);
void start_ticker(std::shared_ptr<Writer> writer, std::shared_ptr<TerminalSlot> slot);

}  // namespace remote
