// The remote pane client's framed stream: the 16 MiB limit on both sides,
// and bodies that are not JSON.
#include "daemon/remote/remote_frames.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "daemon/protocol/frame_codec.h"
#include "support/json/writer.h"

namespace {

// Each end owns its descriptor. Tests move `read` into a Reader and reset `write` to end the
// stream, so the ends have to close independently.
struct Pipe {
    posix::Fd read, write;
};

Pipe make_pipe() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    return {posix::Fd(fds[0]), posix::Fd(fds[1])};
}

// The length goes out as four bytes, highest first; each cast keeps the low eight bits. A length
// of 258 becomes 00 00 01 02.
std::string header(std::uint32_t length) {
    return {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
            static_cast<char>(length >> 8), static_cast<char>(length)};
}

TEST(RemoteFrames, AFrameOfExactlySixteenMebibytesIsRead) {
    // A JSON string whose quotes make the body exactly the limit.
    std::string body = "\"" + std::string(protocol::kMaxFrameLength - 2, 'x') + "\"";
    Pipe pipe = make_pipe();
    // A body of this size does not fit in the socket's buffer, so writing it on the reading thread
    // would block before read_frame could start to drain it.
    std::thread writer([&] {
        (void)remote::write_all(pipe.write.get(), header(static_cast<std::uint32_t>(body.size())));
        (void)remote::write_all(pipe.write.get(), body);
    });
    remote::Reader reader(std::move(pipe.read));
    auto value = remote::read_frame(reader);
    writer.join();
    ASSERT_TRUE(value.ok()) << value.message();
    ASSERT_TRUE(value->is_string());
    // The two quotes count towards the frame's length but not towards the decoded string, hence
    // the 2 taken off.
    EXPECT_EQ(value->as_string().size(), protocol::kMaxFrameLength - 2);
}

TEST(RemoteFrames, BadFramesFailAsInvalidData) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        // Only the header is there: reading the body would end the stream
        // instead, so the refusal came before any of it was read.
        {"one byte over the limit", header(protocol::kMaxFrameLength + 1)},
        {"empty body", header(0)},
        {"not JSON", header(3) + "{x}"},
    };
    for (const Case& c : cases) {
        Pipe pipe = make_pipe();
        // These inputs are a few bytes long and fit in the socket's buffer, so no writer thread is
        // needed. Closing the write end afterwards makes a reader that asks for too much see the
        // end of the stream instead of waiting.
        ASSERT_TRUE(remote::write_all(pipe.write.get(), c.bytes).ok());
        pipe.write.reset();
        remote::Reader reader(std::move(pipe.read));
        auto value = remote::read_frame(reader);
        ASSERT_FALSE(value.ok()) << c.name;
        // The prefix separates a refused frame from a stream that merely ended, which has a
        // message of its own in the split-frame test below.
        EXPECT_TRUE(value.message().starts_with(remote::kInvalidData))
            << c.name << ": " << value.message();
    }
}

TEST(RemoteFrames, FramesSplitAcrossReadsAndEndsOfStream) {
    Pipe pipe = make_pipe();
    std::string stream;
    // Each frame is small: for i = 0 the text is {"n":0}, seven bytes after a header of 00 00 00
    // 07.
    for (int i = 0; i < 3; ++i) {
        const std::string text = json::write(json::Value(json::Object{{"n", json::Value(i)}}));
        stream += header(static_cast<std::uint32_t>(text.size())) + text;
    }
    // The header promises ten bytes and four follow.
    stream += header(10) + "{\"a\"";  // cut inside a body
    std::thread writer([&] {
        // One byte per write lets headers and bodies arrive in pieces, so the reader has to gather
        // them before it decodes anything.
        for (char c : stream)
            (void)remote::write_all(pipe.write.get(), std::string_view(&c, 1));
        // Without this close the fourth read_frame would wait for the six bytes that never come.
        pipe.write.reset();
    });
    remote::Reader reader(std::move(pipe.read));
    for (int i = 0; i < 3; ++i) {
        auto value = remote::read_frame(reader);
        ASSERT_TRUE(value.ok()) << value.message();
        EXPECT_EQ(value->find("n")->as_u64(), static_cast<std::uint64_t>(i));
    }
    auto cut = remote::read_frame(reader);
    writer.join();
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.message(), "unexpected end of stream");
}

TEST(RemoteFrames, AValueOverTheLimitIsNotWrittenAtAll) {
    Pipe pipe = make_pipe();
    // With its two quotes the encoded string is two bytes over the limit.
    const json::Value big(std::string(protocol::kMaxFrameLength, 'y'));
    auto written = remote::write_frame(pipe.write.get(), big);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.message(), protocol::kFrameTooLarge);
    ASSERT_TRUE(
        remote::write_frame(pipe.write.get(),
                            json::Value(json::Object{{"b", json::Value(1)}, {"a", json::Value(2)}}))
            .ok());
    pipe.write.reset();
    remote::Reader reader(std::move(pipe.read));
    // The first thing on the stream is the small frame, keys ascending.
    char head[4];
    ASSERT_TRUE(reader.read_exact(head, 4).ok());
    // The small frame's body is 13 bytes long. Any byte left over from the refused value would
    // shift what is read here, so the exact text shows that nothing of it was sent.
    std::string body(13, '\0');
    ASSERT_TRUE(reader.read_exact(body.data(), body.size()).ok());
    EXPECT_EQ(body, "{\"a\":2,\"b\":1}");
}

TEST(RemoteFrames, AReadPastItsDeadlineTimesOut) {
    Pipe pipe = make_pipe();
    // The write end stays open and silent, so neither data nor the end of the stream can finish
    // the read; only the deadline can.
    remote::Reader reader(std::move(pipe.read));
    reader.set_deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    auto value = remote::read_frame(reader);
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.message(), "timed out");
}

}  // namespace
