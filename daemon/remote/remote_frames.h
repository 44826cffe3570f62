// The framed stream of a remote pane's client, read and written with plain
// blocking calls: the client is the one part of the daemon's program that
// works outside the asynchronous run-time.
//
// Reading refuses a frame announced above 16 MiB before reading any of its
// body (the stream cannot be resynchronised afterwards, and the caller treats
// every read error as a lost connection). Writing goes through
// protocol::append_frame, so a body over 16 MiB is refused, never sent with a
// length cut to 32 bits that the far side would misread.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "support/json/value.h"
#include "support/posix/fd.h"
#include "support/result.h"

namespace remote {

// Error texts of this module begin with their kind, so callers and tests can
// tell them apart: "invalid data: …", "unexpected end of stream", "timed out".
inline constexpr std::string_view kInvalidData = "invalid data";

// A buffered reader (8192 bytes) over one incoming byte stream.
class Reader {
  public:
    static constexpr std::size_t kBufferSize = 8192;

    explicit Reader(posix::Fd fd) : fd_(std::move(fd)) {}

    // Reads from now on fail with "timed out" once `deadline` passes; none:
    // reads block as long as the stream does.
    void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
        deadline_ = deadline;
    }

    Result<void> read_exact(char* out, std::size_t n);
    // Up to and including the next line feed, or up to `limit` bytes, or to
    // the end of the stream (what was read is returned).
    std::string read_line(std::size_t limit);
    std::size_t buffered() const { return end_ - begin_; }
    int fd() const { return fd_.get(); }

  private:
    Result<std::size_t> fill();

    posix::Fd fd_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    char buffer_[kBufferSize];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// The next frame's JSON value. End of stream inside the header or body, read
// errors, "invalid data" for a length above 16 MiB (nothing more is read) or
// a body that is not JSON (the empty body included).
Result<json::Value> read_frame(Reader& reader);
Result<json::Value> read_body(Reader& reader, const unsigned char (&header)[4]);

// One frame of the value's compact text, keys in ascending order, written
// whole. Fails without writing anything when the text is above 16 MiB.
Result<void> write_frame(int fd, const json::Value& value);

// Writes every byte unless the descriptor fails.
Result<void> write_all(int fd, std::string_view bytes);

}  // namespace remote
