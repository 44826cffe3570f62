/*
 * Cuts a byte stream into length-prefixed payloads and builds outgoing frames. Bytes go into one
 * buffer through append, and next moves `start_` past each complete frame; push runs both until no
 * whole frame is left.
 */
#include "app/core/client/frame_decoder.h"

#include "app/core/client/daemon_error.h"

namespace app {

Result<std::vector<std::string>> FrameDecoder::push(std::string_view bytes) {
    append(bytes);
    std::vector<std::string> payloads;
    for (;;) {
        auto payload = next();
        if (!payload) return payload.error();
        if (!*payload) return payloads;
        // Copied into a string of its own, because the view points into `buf_`, which a later
        // append may move or overwrite.
        payloads.emplace_back(**payload);
    }
}

void FrameDecoder::append(std::string_view bytes) {
    // Move the unread tail to the front only once it is all that is left of a
    // large buffer, so a stream of small frames does not copy per frame.
    if (start_ == buf_.size()) {
        buf_.clear();
        start_ = 0;
    } else if (start_ > 65536 && start_ * 2 > buf_.size()) {
        // With `start_` at 70000, a buffer of 100000 moves its last 30000 bytes forward, while one
        // of 200000 waits.
        buf_.erase(0, start_);
        start_ = 0;
    }
    buf_.append(bytes);
}

Result<std::optional<std::string_view>> FrameDecoder::next() {
    if (buf_.size() - start_ < 4) return std::optional<std::string_view>();
    const auto* p = reinterpret_cast<const unsigned char*>(buf_.data() + start_);
    // Header bytes 0, 0, 1, 2 give 258, so the frame takes 262 bytes.
    const std::uint32_t length = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                 (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
    if (length > kMaxPayload) return DaemonError(std::string(daemon_error::kFrameTooLarge));
    // `start_` has not moved yet, so the same header is read again once more bytes arrive.
    if (buf_.size() - start_ < std::size_t{length} + 4) return std::optional<std::string_view>();
    const std::string_view payload(buf_.data() + start_ + 4, length);
    start_ += std::size_t{length} + 4;
    return std::optional<std::string_view>(payload);
}

std::string FrameDecoder::frame(std::string_view payload) {
    const auto n = static_cast<std::uint32_t>(payload.size());
    std::string out;
    out.reserve(payload.size() + 4);
    out.push_back(static_cast<char>(n >> 24));
    out.push_back(static_cast<char>(n >> 16));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n));
    out.append(payload);
    return out;
}

void FrameDecoder::clear() {
    buf_.clear();
    // Must be reset with the buffer, since `start_` may never exceed its size: buffered() and
    // next() subtract the two unsigned values.
    start_ = 0;
}

}  // namespace app
