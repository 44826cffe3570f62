// A connection's frame writer as its peer sees it: a write that must not wait
// sends what the socket takes and keeps the rest for later, in order.
#include "daemon/server/frame_writer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <memory>
#include <string>
#include <system_error>

#include "daemon/protocol/frame_codec.h"

namespace {

using server::FrameWriter;

struct SocketPair {
    asio::io_context io;
    std::shared_ptr<FrameWriter::Socket> ours;
    int theirs = -1;

    // Small buffers, so that a few frames fill the socket.
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        const int size = 4096;
        ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        ::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        ours = std::make_shared<FrameWriter::Socket>(
            io, asio::generic::stream_protocol(AF_UNIX, SOCK_STREAM), fds[0]);
        ours->non_blocking(true);
        theirs = fds[1];
    }
    ~SocketPair() { ::close(theirs); }

    // Everything the peer can read now.
    std::string read_all() {
        std::string out;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(theirs, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) return out;
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }
};

std::string framed(std::string_view payload) {
    std::string bytes;
    EXPECT_TRUE(protocol::append_frame(payload, bytes).ok());
    return bytes;
}

TEST(FrameWriter, AWriteThatMustNotWaitKeepsWhatTheSocketRefusesForLater) {
    SocketPair pair;
    FrameWriter writer(pair.ours);
    std::string expected;
    for (int i = 0; i < 64; ++i) {
        const std::string text = std::string(1000, static_cast<char>('a' + i % 26));
        ASSERT_TRUE(writer.add_text(text));
        expected += framed(text);
    }

    std::error_code ec;
    ASSERT_TRUE(writer.write_now(ec)) << ec.message();
    std::string got = pair.read_all();
    ASSERT_GT(writer.pending(), 0u) << "the socket took everything; the test shows nothing";
    EXPECT_EQ(got.size() + writer.pending(), expected.size());

    // More frames behind the rest, then turns of writing and reading until
    // the peer has everything, each byte once and in order.
    ASSERT_TRUE(writer.add_text("{}"));
    expected += framed("{}");
    for (int turn = 0; turn < 1000 && writer.pending() > 0; ++turn) {
        ASSERT_TRUE(writer.write_now(ec)) << ec.message();
        got += pair.read_all();
    }
    EXPECT_EQ(writer.pending(), 0u);
    EXPECT_EQ(got, expected);

    // Once all was written the buffer starts afresh, and a flush that waits
    // for room still sends the remainder of a partial write.
    std::string tail;
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(writer.add_text(std::string(1000, 'z')));
        tail += framed(std::string(1000, 'z'));
    }
    ASSERT_TRUE(writer.write_now(ec));
    auto flushed = asio::co_spawn(pair.io, writer.flush(), asio::use_future);
    std::string received;
    while (received.size() < tail.size()) {
        pair.io.poll();
        received += pair.read_all();
    }
    pair.io.run();
    EXPECT_TRUE(flushed.get());
    EXPECT_EQ(received, tail);
    EXPECT_EQ(writer.pending(), 0u);
}

TEST(FrameWriter, AWriteToAPeerThatIsGoneFails) {
    SocketPair pair;
    FrameWriter writer(pair.ours);
    ::close(pair.theirs);
    pair.theirs = -1;
    ASSERT_TRUE(writer.add_text("{}"));
    std::error_code ec;
    EXPECT_FALSE(writer.write_now(ec));
    EXPECT_EQ(ec, std::error_code(EPIPE, std::system_category()));
}

}  // namespace
