/*
 * Carries the core's connections over non-blocking Unix sockets, with all callbacks into the core
 * made from the pumping thread. Opening a connection only queues its outcome; pumping delivers
 * queued outcomes first, then a due timer, then incoming bytes. Nothing is read between pumps, so
 * a test stalls the reading side simply by not pumping. The core must be attached before a launch
 * or the first pump.
 */
#include "app/tests/poll_transport.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/core/client/daemon_launch.h"
#include "app/core/client/daemon_peer.h"

namespace app::e2e {

PollTransport::~PollTransport() {
    for (auto& [id, fd] : fds_) ::close(fd);
}

void PollTransport::open(ConnectionId id, const std::string& path) {
    // Non-blocking, so a daemon whose backlog is full cannot hang the test.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (receiveBuffer > 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        reports_.push_back([this, id] { core_->closed(id); });
        return;
    }
    // The descriptor is stored only after this check passes, so frames for a refused connection
    // find no socket to go to.
    if (auto peer = checkDaemonPeer(fd, path); !peer) {
        ::close(fd);
        reports_.push_back([this, id, why = peer.error()] { core_->refused(id, why); });
        return;
    }
    fds_[id] = fd;
    reports_.push_back([this, id] { core_->connected(id); });
}

void PollTransport::write(ConnectionId id, const std::string& frame) {
    // Recorded before the lookup, so frames for an id without a socket are listed too.
    writtenFrames.push_back(frame);
    auto it = fds_.find(id);
    if (it == fds_.end()) return;
    std::size_t done = 0;
    // A send may take only part of the frame: if 4 of 10 bytes go out, the next round sends the
    // remaining 6 from offset 4.
    while (done < frame.size()) {
        const ssize_t n = ::send(it->second, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd out{it->second, POLLOUT, 0};
            ::poll(&out, 1, 1000);
            continue;
        }
        if (n <= 0) return;  // noticed by the reading side
        done += static_cast<std::size_t>(n);
    }
}

void PollTransport::close(ConnectionId id) {
    auto it = fds_.find(id);
    if (it == fds_.end()) return;
    ::close(it->second);
    fds_.erase(it);
}

Result<void> PollTransport::launch() {
    // The daemon gets this process's environment; HOME is set around the launch.
    const char* oldHome = std::getenv("HOME");
    // Copied because setenv may invalidate the pointer from getenv; afterwards oldHome only tells
    // whether HOME was set at all.
    const std::string savedHome = oldHome ? oldHome : "";
    if (!launchHome.empty()) ::setenv("HOME", launchHome.c_str(), 1);
    auto pid = launchDaemon(exe_, core_->socketPath());
    if (!launchHome.empty()) {
        if (oldHome) {
            ::setenv("HOME", savedHome.c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }
    if (!pid) return pid.error();
    launched.push_back(*pid);
    return {};
}

void PollTransport::pumpOnce(std::chrono::milliseconds wait) {
    while (!reports_.empty()) {
        // Taken off the queue before it runs, since a report may make the core open another
        // connection and queue a new one.
        auto report = std::move(reports_.front());
        reports_.pop_front();
        report();
    }
    if (wake_ && ClientClock::now() >= *wake_) {
        core_->tick();
        return;
    }
    if (wake_) {
        // Shortens the poll so a timer is not overslept: with 7.6 ms left, a 20 ms wait becomes 7
        // ms.
        auto until = std::chrono::duration_cast<std::chrono::milliseconds>(*wake_ - ClientClock::now());
        if (until < wait) wait = std::max(until, std::chrono::milliseconds(0));
    }
    // Polls a copy, because callbacks below can open or close connections and change fds_.
    std::vector<pollfd> polled;
    std::vector<ConnectionId> ids;
    for (auto& [id, fd] : fds_) {
        polled.push_back(pollfd{fd, POLLIN, 0});
        ids.push_back(id);
    }
    if (::poll(polled.data(), polled.size(), static_cast<int>(wait.count())) <= 0) return;
    for (std::size_t i = 0; i < polled.size(); ++i) {
        // An earlier callback in this round may have closed this connection.
        if (polled[i].revents == 0 || !fds_.count(ids[i])) continue;
        char buf[65536];
        const ssize_t n = ::recv(polled[i].fd, buf, sizeof buf, 0);
        if (n > 0) {
            received[ids[i]].append(buf, static_cast<std::size_t>(n));
            core_->received(ids[i], std::string_view(buf, static_cast<std::size_t>(n)));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            core_->closed(ids[i]);
        }
    }
}

void PollTransport::breakConnections() {
    // The descriptors stay in fds_, so the next pump reads end of stream and reports the loss
    // through the usual path.
    for (auto& [id, fd] : fds_) ::shutdown(fd, SHUT_RDWR);
}

bool PollTransport::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = ClientClock::now() + limit;
    while (!done()) {
        if (ClientClock::now() >= deadline) return false;
        pumpOnce(std::chrono::milliseconds(20));
    }
    return true;
}

bool PollTransport::pumpUntilLive() {
    // Also stops once the core is down, so a failed start need not use up the whole time limit.
    return pumpUntil([&] { return core_->live() || core_->down(); }) && core_->live();
}

Result<Msg> PollTransport::call(JSONValue::Object body) {
    std::optional<Result<Msg>> reply;
    core_->request(std::move(body), [&](Result<Msg> r) { reply = std::move(r); });
    if (!pumpUntil([&] { return reply.has_value(); })) return Error("no reply in time");
    return *reply;
}

}  // namespace app::e2e
