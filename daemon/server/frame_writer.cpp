/*
 * Collects frames with a 4-byte header in one string and sends them to a stream socket. The add
 * calls append behind whatever is pending; write_now() sends what fits and moves written_ forward,
 * and flush() calls it first, then awaits the remainder. Nothing may be added while flush() is
 * suspended, since its write points into the buffer.
 */
#include "daemon/server/frame_writer.h"

#include <asio/buffer.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "daemon/protocol/frame_codec.h"
#include "daemon/terminals/broadcast_message.h"
#include "support/json/writer.h"

namespace server {

namespace {
// A write buffer grown past this by one large message is let go afterwards.
constexpr std::size_t kKeptWriteCapacity = 1 << 20;
}  // namespace

template <typename Write>
bool FrameWriter::add_written(Write write) {
    // An offset, not a pointer, since appending may move the string. With 10 bytes held and a
    // 5-byte text the size becomes 19, the length is 19 - 10 - 4 = 5, and the header goes in at
    // 10.
    const std::size_t at = buffer_.size();
    buffer_.append(4, '\0');
    write(buffer_);
    auto header = protocol::frame_header(buffer_.size() - at - 4);
    if (!header) {
        buffer_.resize(at);
        return false;
    }
    std::memcpy(buffer_.data() + at, header->data(), header->size());
    return true;
}

bool FrameWriter::add(const json::Value& message) {
    return add_written([&](std::string& out) { json::write(message, out); });
}

bool FrameWriter::add_text(std::string_view text) {
    return protocol::append_frame(text, buffer_).ok();
}

bool FrameWriter::add_message(const pty::Message& message, bool mine) {
    return add_written([&](std::string& out) { message.append_text(out, mine); });
}

bool FrameWriter::write_now(std::error_code& ec) {
    // MSG_DONTWAIT whatever the socket's mode: a sender's thread delivering
    // in the connection's place must never wait for the client.
    const int fd = socket_->native_handle();
    while (written_ < buffer_.size()) {
        const ssize_t n = ::send(fd, buffer_.data() + written_, buffer_.size() - written_,
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            written_ += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // written_ stays where it is, so the next call resumes mid-frame, behind the last byte
            // the socket took.
            return true;
        } else {
            // A return of 0 sets no errno, so it gets an error code of its own.
            ec = n == 0 ? std::make_error_code(std::errc::broken_pipe)
                        : std::error_code(errno, std::system_category());
            return false;
        }
    }
    buffer_.clear();
    written_ = 0;
    return true;
}

asio::awaitable<bool> FrameWriter::flush() {
    std::error_code ec;
    if (write_now(ec) && pending() > 0) {
        auto [waited, n] = co_await asio::async_write(
            *socket_, asio::buffer(buffer_.data() + written_, pending()),
            asio::experimental::as_tuple(asio::use_awaitable));
        (void)n;
        ec = waited;
    }
    // After a failure, too, the unsent rest is dropped.
    buffer_.clear();
    written_ = 0;
    // clear() keeps the capacity; the swap with an empty string is what releases a large block.
    if (buffer_.capacity() > kKeptWriteCapacity) std::string().swap(buffer_);
    co_return !ec;
}

asio::awaitable<bool> FrameWriter::write(const json::Value& message) {
    // A message that is too large returns before the flush, so frames added earlier stay pending.
    if (!add(message)) co_return false;
    co_return co_await flush();
}

}  // namespace server
