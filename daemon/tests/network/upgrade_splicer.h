// A stand-in for a far daemon's tailnet listener, built on the daemon's own
// handshake reader: it accepts on 100.64.0.2:7297, answers the Upgrade head
// with 101 and splices the rest of the connection to a far daemon's unix
// socket, as the daemon's listener hands a connection to its protocol server.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "daemon/upgrade_handshake.h"

namespace remote_test {

namespace fs = std::filesystem;

// The namespace must have this address on an interface before an UpgradeSplicer is made, or the
// bind in its constructor fails.
inline constexpr const char* kTailnetAddress = "100.64.0.2";

// Moves bytes one way until end of file, an error or a short write. It then shuts down just the
// writing side of the target, so the end is passed on while the other direction can still run.
// Closing is left to the owner of the descriptors.
inline void copy(int from, int to) {
    char buffer[8192];
    for (ssize_t n; (n = ::read(from, buffer, sizeof buffer)) > 0;) {
        if (::write(to, buffer, static_cast<std::size_t>(n)) != n) break;
    }
    ::shutdown(to, SHUT_WR);
}

// Keeps each head it read.
class UpgradeSplicer {
  public:
    // Binding and listening come before the thread starts, so a client may connect as soon as the
    // constructor returns. The checks are EXPECT because ASSERT returns a value-less result that a
    // constructor does not permit.
    explicit UpgradeSplicer(fs::path socket) : socket_(std::move(socket)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(7297);
        ::inet_pton(AF_INET, kTailnetAddress, &addr.sin_addr);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(listener_, 4), 0);
        accepter_ = std::thread([this] { accept_loop(); });
    }
    ~UpgradeSplicer() {
        ::shutdown(listener_, SHUT_RDWR);
        // The shutdown above wakes the blocked accept4 with an error, which ends the loop. After
        // this join nothing is added to open_ or copies_.
        accepter_.join();
        ::close(listener_);
        // The lock can be held through the joins below because the copy threads never take it.
        std::lock_guard guard(lock_);
        for (int fd : open_)
            ::shutdown(fd, SHUT_RDWR);
        // The copies are joined before any descriptor is closed; otherwise a number could be
        // reused while a thread still reads from it.
        for (auto& t : copies_)
            t.join();
        for (int fd : open_)
            ::close(fd);
    }

    // Gives a copy, since the accepting thread may add a head at any time. A connection counts
    // once its far socket was reached and given the bytes behind the head.
    std::vector<listener::Headers> heads() {
        std::lock_guard guard(lock_);
        return heads_;
    }

  private:
    // Handshakes are handled one after another: a client that is slow with its head holds up the
    // next one, while spliced connections run in threads of their own.
    void accept_loop() {
        for (;;) {
            const int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0) return;
            listener::UpgradeReader reader;
            std::string rest;
            char buffer[512];
            while (reader.state() == listener::UpgradeReader::State::NeedMore) {
                const ssize_t n = ::read(conn, buffer, sizeof buffer);
                if (n <= 0) {
                    reader.finish();
                    break;
                }
                const std::string_view got(buffer, static_cast<std::size_t>(n));
                // The value from feed is the offset at which the remaining bytes begin. If it is
                // 40 for a read of 100 bytes, rest holds the last 60. Each read replaces rest, so
                // after the loop it comes from the final one.
                rest.assign(got.substr(reader.feed(got)));
            }
            if (reader.state() != listener::UpgradeReader::State::Upgrade) {
                ::close(conn);
                continue;
            }
            (void)!::write(conn, listener::kSwitchingProtocols.data(),
                           listener::kSwitchingProtocols.size());
            const int daemon = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strncpy(addr.sun_path, socket_.c_str(), sizeof addr.sun_path - 1);
            // The bytes behind the head are written before the copy threads start, so they come
            // ahead of everything read later.
            if (::connect(daemon, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
                ::write(daemon, rest.data(), rest.size()) != static_cast<ssize_t>(rest.size())) {
                ::close(daemon);
                ::close(conn);
                continue;
            }
            std::lock_guard guard(lock_);
            heads_.push_back(reader.headers());
            open_.push_back(conn);
            open_.push_back(daemon);
            // The descriptors are captured by value because these locals end with this turn of the
            // loop, while the threads go on.
            copies_.emplace_back([conn, daemon] { copy(conn, daemon); });
            copies_.emplace_back([conn, daemon] { copy(daemon, conn); });
        }
    }

    fs::path socket_;
    int listener_ = -1;
    std::thread accepter_;
    std::mutex lock_;
    std::vector<listener::Headers> heads_;
    // Holds both ends of every spliced connection. They stay open until the destructor, even after
    // both copies have ended.
    std::vector<int> open_;
    std::vector<std::thread> copies_;
};

}  // namespace remote_test
