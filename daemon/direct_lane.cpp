#include "daemon/direct_lane.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "daemon/frame_codec.h"

namespace pty {

namespace {

// How long the rest of a frame cut short may take to go out.
constexpr int kRestMillis = 100;

// Writes what is left of a frame the socket took only in part. A stream
// left with half a frame is of no use to its client, so one that takes no
// more in time is shut down, which ends the connection.
void finish(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        pollfd ready{fd, POLLOUT, 0};
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            ::poll(&ready, 1, kRestMillis) > 0)
            continue;
        ::shutdown(fd, SHUT_RDWR);
        return;
    }
}

}  // namespace

DirectLane::~DirectLane() {
    if (fd_ >= 0) ::close(fd_);
}

void DirectLane::lend(int socket) {
    std::lock_guard lock(lock_);
    if (fd_ >= 0) return;
    fd_ = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
}

void DirectLane::open() {
    std::lock_guard lock(lock_);
    open_ = fd_ >= 0;
}

void DirectLane::close() {
    std::lock_guard lock(lock_);
    open_ = false;
}

bool DirectLane::write(const Message& message, const support::BroadcastSender<Message>& mailbox) {
    // Each reader thread builds its frames in a buffer of its own, reused.
    thread_local std::string frame;
    std::lock_guard lock(lock_);
    if (!open_ || mailbox.backlog() > 0) return false;
    frame.assign(4, '\0');
    message.append_text(frame);
    auto header = protocol::frame_header(frame.size() - 4);
    if (!header) return false;
    std::memcpy(frame.data(), header->data(), header->size());
    ssize_t n;
    do {
        n = ::send(fd_, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // Full, or gone: the mailbox takes it, and the connection finds out.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
        open_ = false;
        return false;
    }
    const auto sent = static_cast<std::size_t>(n);
    if (sent < frame.size()) finish(fd_, frame.data() + sent, frame.size() - sent);
    return true;
}

}  // namespace pty
