// Reads a connection's frames off its socket. The handshake reads the first
// frame with it, then the reader task takes it over with whatever bytes
// followed the hello.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/generic/stream_protocol.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "daemon/protocol/frame_codec.h"
#include "support/json/value.h"

namespace server {

class FrameReader {
  public:
    using Socket = asio::generic::stream_protocol::socket;

    // The socket is in non-blocking mode. `buffered`: bytes already read off
    // it, taken first.
    explicit FrameReader(std::shared_ptr<Socket> socket, std::string_view buffered = {});

    // The next frame's object, or none once the stream ends, fails, or
    // carries a frame that is too large, not JSON or not an object.
    asio::awaitable<std::optional<json::Value>> next();

  private:
    std::shared_ptr<Socket> socket_;
    std::vector<char> buffer_;
    std::size_t start_ = 0;
    std::size_t size_ = 0;
    protocol::FrameDecoder decoder_;
};

}  // namespace server
