#include "daemon/server/frame_writer.h"

#include <asio/buffer.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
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

asio::awaitable<bool> FrameWriter::flush() {
    std::error_code ec;
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const std::size_t n =
            socket_->write_some(asio::buffer(buffer_.data() + done, buffer_.size() - done), ec);
        if (ec || n == 0) break;
        done += n;
    }
    if (done < buffer_.size() && (!ec || ec == asio::error::would_block)) {
        auto [waited, n] = co_await asio::async_write(
            *socket_, asio::buffer(buffer_.data() + done, buffer_.size() - done),
            asio::experimental::as_tuple(asio::use_awaitable));
        (void)n;
        ec = waited;
    }
    buffer_.clear();
    if (buffer_.capacity() > kKeptWriteCapacity) std::string().swap(buffer_);
    co_return !ec;
}

asio::awaitable<bool> FrameWriter::write(const json::Value& message) {
    if (!add(message)) co_return false;
    co_return co_await flush();
}

}  // namespace server
