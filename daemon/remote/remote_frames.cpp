/*
 * Moves JSON values over a descriptor as frames: a length, then the body. Input passes through the
 * Reader's single buffer, refilled only once it is used up, so line reads and frame reads can
 * follow each other on one stream without losing bytes. Output is unbuffered: write_frame() builds
 * the complete frame first, and write_all() loops until it is out.
 */
#include "daemon/remote/remote_frames.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "daemon/protocol/frame_codec.h"
#include "support/json/parser.h"
#include "support/json/writer.h"
#include "support/os_error.h"

namespace remote {

Result<std::size_t> Reader::fill() {
    // Forgets whatever is buffered, so callers come here only when begin_ equals end_.
    begin_ = end_ = 0;
    for (;;) {
        if (deadline_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline_ - std::chrono::steady_clock::now());
            if (left.count() <= 0) return fail("timed out");
            pollfd p{fd_.get(), POLLIN, 0};
            // The cast rounds down, so one millisecond is added to avoid waking just short of the
            // deadline: 12.7 ms left becomes a 13 ms wait. A wait that runs out loops back to the
            // check above.
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return support::os_error(errno);
            if (ready == 0) continue;
        }
        const ssize_t n = ::read(fd_.get(), buffer_, sizeof buffer_);
        if (n < 0 && errno == EINTR) continue;
        // A socket's receive time-out shows as EAGAIN.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return fail("timed out");
        if (n < 0) return support::os_error(errno);
        // Zero means end of stream and is passed on as a value; read_exact() makes it an error,
        // read_line() just stops.
        end_ = static_cast<std::size_t>(n);
        return end_;
    }
}

Result<void> Reader::read_exact(char* out, std::size_t n) {
    while (n > 0) {
        if (begin_ == end_) {
            auto got = fill();
            if (!got) return got.error();
            if (*got == 0) return fail("unexpected end of stream");
        }
        const std::size_t take = std::min(n, end_ - begin_);
        std::memcpy(out, buffer_ + begin_, take);
        begin_ += take;
        out += take;
        n -= take;
    }
    return {};
}

std::string Reader::read_line(std::size_t limit) {
    std::string line;
    while (line.size() < limit) {
        if (begin_ == end_) {
            auto got = fill();
            if (!got || *got == 0) break;
        }
        const char c = buffer_[begin_++];
        line += c;
        if (c == '\n') break;
    }
    return line;
}

Result<json::Value> read_frame(Reader& reader) {
    unsigned char header[4];
    if (auto got = reader.read_exact(reinterpret_cast<char*>(header), 4); !got) return got.error();
    return read_body(reader, header);
}

Result<json::Value> read_body(Reader& reader, const unsigned char (&header)[4]) {
    // Highest byte first: 00 00 01 02 is 258. Widening before the shift keeps a first byte of 0x80
    // or more from overflowing an int.
    const std::size_t length = (std::size_t{header[0]} << 24) | (std::size_t{header[1]} << 16) |
                               (std::size_t{header[2]} << 8) | std::size_t{header[3]};
    // Checked before the body is allocated, so a bogus length costs no memory.
    if (length > protocol::kMaxFrameLength) return fail("invalid data: frame too large");
    std::string body(length, '\0');
    if (auto got = reader.read_exact(body.data(), length); !got) return got.error();
    auto value = json::parse(body);
    if (!value) return fail("invalid data: frame is not JSON");
    return std::move(*value);
}

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return support::os_error(errno);
        // A write may take only part of the bytes; the next round goes on from there.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> write_frame(int fd, const json::Value& value) {
    const std::string text = json::write(value.sorted());
    std::string frame;
    if (auto appended = protocol::append_frame(text, frame); !appended) return appended.error();
    return write_all(fd, frame);
}

}  // namespace remote
