/*
 * Turns the bytes of a stream socket into JSON objects, one per call of next(). Bytes already
 * held, from the constructor or from a read that brought several frames, go through the decoder
 * first, and the socket is read when they yield no whole frame. The decoder is a member, so a
 * frame split over several reads is pieced together.
 */
#include "daemon/server/frame_reader.h"

#include <algorithm>
#include <asio/buffer.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <string_view>
#include <system_error>
#include <tuple>

namespace server {

namespace {
constexpr std::size_t kReadChunk = 64 * 1024;
}  // namespace

FrameReader::FrameReader(std::shared_ptr<Socket> socket, std::string_view buffered)
    : socket_(std::move(socket)), buffer_(std::max(kReadChunk, buffered.size())) {
    std::copy(buffered.begin(), buffered.end(), buffer_.begin());
    size_ = buffered.size();
}

asio::awaitable<std::optional<json::Value>> FrameReader::next() {
    for (;;) {
        if (size_ > 0) {
            std::string_view input(buffer_.data() + start_, size_);
            const auto status = decoder_.decode(input);
            // decode() moves the front of `input` past what it took; the rest waits here for the
            // next call.
            start_ = static_cast<std::size_t>(input.data() - buffer_.data());
            size_ = input.size();
            if (status == protocol::FrameDecoder::Status::Frame)
                co_return protocol::frame_object(decoder_.frame());
            if (status == protocol::FrameDecoder::Status::TooLarge) co_return std::nullopt;
        }
        // What is there already is read on the spot; only an empty socket waits.
        std::error_code ec;
        // This overwrites the buffer from its start, so decode() must have consumed all its input
        // whenever it wants more.
        std::size_t n = socket_->read_some(asio::buffer(buffer_), ec);
        if (ec == asio::error::would_block) {
            std::tie(ec, n) = co_await socket_->async_read_some(
                asio::buffer(buffer_), asio::experimental::as_tuple(asio::use_awaitable));
        }
        if (ec) co_return std::nullopt;
        start_ = 0;
        size_ = n;
    }
}

}  // namespace server
