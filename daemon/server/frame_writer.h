// Writes a connection's frames: whole frames are gathered in one reused
// buffer and written with one call, so that a burst of broadcast messages
// costs one write, not one per frame.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/generic/stream_protocol.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "support/json/value.h"

namespace pty {
class Message;
}

namespace server {

class FrameWriter {
  public:
    using Socket = asio::generic::stream_protocol::socket;

    // The socket is in non-blocking mode.
    explicit FrameWriter(std::shared_ptr<Socket> socket) : socket_(std::move(socket)) {}

    // Each adds one frame and is false, with nothing added, when it is too large.
    // The value's compact text:
    bool add(const json::Value& message);
    // The text as it is:
    bool add_text(std::string_view text);
    // A broadcast message's text, written in place; a size message with
    // "mine" as given.
    bool add_message(const pty::Message& message, bool mine = false);

    // Bytes added and not yet written.
    std::size_t pending() const { return buffer_.size() - written_; }

    // Writes what the socket takes at once and keeps the rest; false on a
    // write error. Never waits, and touches nothing of the run-time, so the
    // thread of a sender delivering in the connection's place may call it.
    bool write_now(std::error_code& ec);

    // Writes everything added; false on a write error. What the socket takes
    // at once is written on the spot, and only a remainder waits for room,
    // so a write that fits costs no trip through the executor.
    asio::awaitable<bool> flush();

    asio::awaitable<bool> write(const json::Value& message);

  private:
    // Adds one frame whose text `write` appends, in place behind room for
    // the header.
    template <typename Write>
    bool add_written(Write write);

    std::shared_ptr<Socket> socket_;
    std::string buffer_;
    // How much of `buffer_` has been written.
    std::size_t written_ = 0;
};

}  // namespace server
