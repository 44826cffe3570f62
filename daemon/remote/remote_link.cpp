/*
 * Feeds a remote pane from the local terminal with two detached threads. One reads standard input
 * and sends each chunk as a frame; the other wakes every 100 ms to send pings, size changes and
 * the final close. Both share one Writer and one TerminalSlot, and without a stored id neither
 * input nor a resize is sent. A hang-up is just a flag, which the ticker sees on its next round
 * and turns into exit code 129.
 */
#include "daemon/remote/remote_link.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "daemon/remote/remote_frames.h"
#include "support/base64.h"

namespace remote {

std::atomic<bool> HANGUP{false};

namespace {

constexpr std::size_t kInputChunk = 8192;
constexpr auto kTick = std::chrono::milliseconds(100);
// 150 ticks of 100 ms put about 15 seconds between pings.
constexpr unsigned kTicksPerPing = 150;

// Set by whichever of quick_exit and finish runs first and never cleared, so one thread alone
// picks the exit code.
std::atomic_flag g_finishing = ATOMIC_FLAG_INIT;

// A pane lacking its pump or ticker could not take input or notice a hang-up, so a failed start
// aborts instead of throwing to the caller.
std::thread start_thread(auto body) {
    try {
        return std::thread(std::move(body));
    } catch (...) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

}  // namespace

void Writer::send(const json::Value& message) {
    std::lock_guard guard(lock_);
    if (sink_) (void)write_frame(sink_.get(), message);
}

void Writer::replace(posix::Fd sink) {
    std::lock_guard guard(lock_);
    sink_ = std::move(sink);
}

PaneSize window_size() {
    winsize ws{};
    // One zero discards both values: 0 by 50 gives 80 by 24, not 80 by 50.
    if (::ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col != 0 && ws.ws_row != 0)
        return PaneSize{ws.ws_col, ws.ws_row};
    return PaneSize{};
}

void on_hangup(int) {
    // A signal handler may not take locks or write frames, so it leaves that work to the ticker.
    HANGUP.store(true, std::memory_order_relaxed);
}

json::Value input_message(const std::string& terminal, std::string_view bytes) {
    // Base64, because a read can end inside a UTF-8 character and JSON strings hold only whole
    // text.
    return json::Value(json::Object{{"data", json::Value(base64::encode(bytes))},
                                    {"terminal", json::Value(terminal)},
                                    {"type", json::Value("input")}});
}

json::Value resize_message(const std::string& terminal, PaneSize size) {
    return json::Value(json::Object{{"cols", json::Value(size.cols)},
                                    {"rows", json::Value(size.rows)},
                                    {"terminal", json::Value(terminal)},
                                    {"type", json::Value("resize")}});
}

json::Value close_message(const std::string& terminal) {
    json::Object command{{"block", json::Value(terminal)},
                         {"op", json::Value("close")},
                         {"session", json::Value("default")}};
    return json::Value(json::Object{{"command", json::Value(std::move(command))},
                                    {"id", json::Value(1u)},
                                    {"type", json::Value("layout.command")}});
}

json::Value ping_message() {
    return json::Value(json::Object{{"id", json::Value(4u)}, {"type", json::Value("ping")}});
}

void quick_exit(int code) {
    if (g_finishing.test_and_set()) {
        // Another thread is ending the process; its exit code stands.
        for (;;)
            ::pause();
    }
    std::_Exit(code);
}

void finish(Writer& writer, const std::string& terminal, int code) {
    if (g_finishing.test_and_set()) {
        for (;;)
            ::pause();
    }
    // The close must go out before the sink is dropped, since send discards messages without one.
    writer.send(close_message(terminal));
    writer.replace(posix::Fd());
    std::this_thread::sleep_for(kTick);
    std::_Exit(code);
}

void start_input_pump(std::shared_ptr<TerminalSlot> slot, std::shared_ptr<Writer> writer) {
    start_thread([slot = std::move(slot), writer = std::move(writer)] {
        char buffer[kInputChunk];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // End of input and a real read error both count as a hang-up; only this thread returns
            // here.
            if (n <= 0) {
                HANGUP.store(true, std::memory_order_relaxed);
                return;
            }
            std::lock_guard guard(slot->lock());
            // Typed before the remote terminal exists: lost, as while disconnected.
            if (const auto& id = slot->id_locked())
                writer->send(
                    input_message(*id, std::string_view(buffer, static_cast<std::size_t>(n))));
        }
    }).detach();
}

void start_ticker(std::shared_ptr<Writer> writer, std::shared_ptr<TerminalSlot> slot) {
    start_thread([writer = std::move(writer), slot = std::move(slot)] {
        PaneSize last = window_size();
        for (unsigned n = 1;; ++n) {
            std::this_thread::sleep_for(kTick);
            if (n % kTicksPerPing == 0) writer->send(ping_message());
            const auto id = slot->get();
            if (HANGUP.load(std::memory_order_relaxed)) {
                if (!id) quick_exit(129);
                finish(*writer, *id, 129);
            }
            const PaneSize size = window_size();
            // last moves only when a resize is sent, so a change made before the id exists goes
            // out on the first tick that has one.
            if (id && size != last) {
                writer->send(resize_message(*id, size));
                last = size;
            }
        }
    }).detach();
}

}  // namespace remote
