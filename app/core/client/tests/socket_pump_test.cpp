// The socket reader thread: everything the peer writes comes out of take()
// in order, then the end; a full buffer or a pause leaves the rest in the
// socket until there is room again; stopping never waits for the peer.
#include "app/core/client/socket_pump.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace app {
namespace {

struct SocketPair {
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0); }
    ~SocketPair() {
        if (ends[1] >= 0) ::close(ends[1]);
    }
    void closePeer() { ::close(std::exchange(ends[1], -1)); }
    int ends[2] = {-1, -1};
};

std::string pattern(std::size_t size) {
    std::string bytes;
    for (std::size_t n = 0; bytes.size() < size; ++n) bytes += "line " + std::to_string(n) + "\n";
    bytes.resize(size);
    return bytes;
}

// Takes until the end, `pausedEvery` takes paused in turn (0: never).
std::string takeAll(SocketPump& pump, int pausedEvery, bool& ended) {
    std::string got;
    ended = false;
    for (int turn = 0; !ended; ++turn) {
        pollfd ready{pump.readyFd(), POLLIN, 0};
        if (::poll(&ready, 1, 60000) != 1) break;
        const SocketPump::Taken taken = pump.take();
        got.append(taken.bytes);
        ended = taken.ended;
        EXPECT_EQ(taken.error, 0);
        if (pausedEvery > 0 && turn % pausedEvery == 0) {
            // Whatever the reader read before the pause is still handed
            // over; the socket then waits until the resume.
            pump.pause(true);
            const SocketPump::Taken more = pump.take();
            got.append(more.bytes);
            ended = ended || more.ended;
            pump.pause(false);
        }
    }
    return got;
}

TEST(SocketPump, HandsOverEverythingInOrderThenTheEnd) {
    for (const int pausedEvery : {0, 1, 7}) {
        SCOPED_TRACE(pausedEvery);
        SocketPair pair;
        // Far more than the buffer: the reader waits for room again and again.
        SocketPump pump(pair.ends[0], 64 * 1024);
        const std::string sent = pattern(8 * 1024 * 1024 + 13);
        std::thread peer([&] {
            for (std::string_view rest = sent; !rest.empty();) {
                const ssize_t n = ::write(pair.ends[1], rest.data(), rest.size());
                if (n <= 0) break;
                rest.remove_prefix(static_cast<std::size_t>(n));
            }
            pair.closePeer();
        });
        bool ended = false;
        const std::string got = takeAll(pump, pausedEvery, ended);
        peer.join();
        EXPECT_TRUE(ended);
        EXPECT_EQ(got.size(), sent.size());
        EXPECT_TRUE(got == sent);
        // The end stays reported; nothing more comes.
        const SocketPump::Taken after = pump.take();
        EXPECT_TRUE(after.ended);
        EXPECT_TRUE(after.bytes.empty());
    }
}

TEST(SocketPump, StopsWhileTheSocketIsQuietPausedOrFull) {
    {
        SocketPair pair;
        SocketPump pump(pair.ends[0]);
    }
    {
        SocketPair pair;
        SocketPump pump(pair.ends[0]);
        pump.pause(true);
        ASSERT_EQ(::write(pair.ends[1], "abc", 3), 3);
    }
    {
        SocketPair pair;
        SocketPump pump(pair.ends[0], 4);
        ASSERT_EQ(::write(pair.ends[1], "abcdefgh", 8), 8);
        pollfd ready{pump.readyFd(), POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 60000), 1);
    }
}

}  // namespace
}  // namespace app
