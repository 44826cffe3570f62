#include "app/core/client/socket_pump.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace app {

namespace {

void signal(int eventFd) {
    const std::uint64_t one = 1;
    // A counter already set is as good: only its readability matters.
    [[maybe_unused]] const auto n = ::write(eventFd, &one, sizeof one);
}

void clear(int eventFd) {
    std::uint64_t value;
    [[maybe_unused]] const auto n = ::read(eventFd, &value, sizeof value);
}

}  // namespace

SocketPump::SocketPump(int fd, std::size_t capacity)
    : fd_(fd),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      ready_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      capacity_(capacity),
      buffers_{std::make_unique<char[]>(capacity), std::make_unique<char[]>(capacity)} {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    reader_ = std::thread([this] { run(); });
}

SocketPump::~SocketPump() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wakeReader();
    reader_.join();
    ::close(fd_);
    ::close(wake_);
    ::close(ready_);
}

void SocketPump::wakeReader() { signal(wake_); }

void SocketPump::nudge() { signal(ready_); }

void SocketPump::pause(bool paused) {
    {
        std::lock_guard lock(mutex_);
        if (paused_ == paused) return;
        paused_ = paused;
    }
    if (!paused) wakeReader();
}

SocketPump::Taken SocketPump::take() {
    // Quiet first: whatever the reader adds after the swap signals anew.
    clear(ready_);
    Taken taken;
    bool stalled;
    {
        std::lock_guard lock(mutex_);
        const int held = filling_;
        taken.bytes = std::string_view(buffers_[held].get(), filled_);
        taken.ended = ended_;
        taken.error = error_;
        filling_ = 1 - held;
        filled_ = 0;
        stalled = stalled_;
    }
    if (stalled) wakeReader();
    return taken;
}

void SocketPump::run() {
    for (;;) {
        bool reading;
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || ended_) return;
            reading = !paused_ && filled_ < capacity_;
            stalled_ = !reading;
        }
        // Blocks until the socket has something or the owner wakes us: no
        // wake-up at rest. A socket left alone is not polled at all, or its
        // hang-up would be reported again and again.
        pollfd polled[2] = {{wake_, POLLIN, 0}, {reading ? fd_ : -1, POLLIN, 0}};
        if (::poll(polled, 2, -1) < 0) {
            if (errno == EINTR) continue;
            std::lock_guard lock(mutex_);
            ended_ = true;
            error_ = errno;
            signal(ready_);
            return;
        }
        if (polled[0].revents != 0) clear(wake_);
        if (!reading || polled[1].revents == 0) continue;

        bool wasEmpty;
        bool ended;
        {
            std::lock_guard lock(mutex_);
            // The owner may have paused reading meanwhile: what waits then
            // stays in the socket.
            if (stopping_) return;
            if (paused_) continue;
            wasEmpty = filled_ == 0;
            const ssize_t n = ::read(fd_, buffers_[filling_].get() + filled_, capacity_ - filled_);
            if (n > 0) {
                filled_ += static_cast<std::size_t>(n);
            } else if (n == 0) {
                ended_ = true;
            } else if (errno == EAGAIN || errno == EINTR) {
                continue;
            } else {
                ended_ = true;
                error_ = errno;
            }
            ended = ended_;
        }
        // Only the first bytes after a take, and the end, need telling.
        if (wasEmpty || ended) signal(ready_);
    }
}

}  // namespace app
