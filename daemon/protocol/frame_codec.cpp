/*
 * Turns payloads into length-prefixed frames and cuts a byte stream back into payloads. The
 * decoder alternates between a header phase and a payload phase and keeps its progress in members,
 * so a call can stop at any byte and the next one resumes there. Callers pass the same view again
 * until it asks for more, since one input may hold several frames.
 */
#include "daemon/protocol/frame_codec.h"

#include <algorithm>
#include <utility>

#include "support/json/parser.h"

namespace protocol {

Result<std::array<unsigned char, 4>> frame_header(std::size_t length) {
    // Must come before the narrowing cast: with a 64-bit size, 2^32 + 5 would otherwise be
    // announced as 5.
    if (length > kMaxFrameLength) return fail(std::string(kFrameTooLarge));
    const auto n = static_cast<std::uint32_t>(length);
    // Most significant byte first: 300 is 0x12C and becomes 00 00 01 2C.
    return std::array<unsigned char, 4>{
        static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
        static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
}

Result<void> append_frame(std::string_view payload, std::string& out) {
    // Built before `out` is touched, so a refused payload leaves no partial frame behind.
    auto header = frame_header(payload.size());
    if (!header.ok()) return header.error();
    out.append(reinterpret_cast<const char*>(header->data()), header->size());
    out.append(payload);
    return {};
}

FrameDecoder::Status FrameDecoder::decode(std::string_view& input) {
    if (failed_) return Status::TooLarge;
    // The old view may point into `payload_`, which is cleared below, or into an earlier input
    // buffer.
    frame_ = {};
    if (!in_payload_) {
        while (header_used_ < header_.size() && !input.empty()) {
            header_[header_used_++] = static_cast<unsigned char>(input.front());
            input.remove_prefix(1);
        }
        if (header_used_ < header_.size()) return Status::NeedMore;
        length_ = (std::size_t{header_[0]} << 24) | (std::size_t{header_[1]} << 16) |
                  (std::size_t{header_[2]} << 8) | std::size_t{header_[3]};
        // From here `in_payload_` alone marks the frame as open, and the next header starts at
        // byte 0.
        header_used_ = 0;
        if (length_ > kMaxFrameLength) {
            failed_ = true;
            return Status::TooLarge;
        }
        in_payload_ = true;
        payload_.clear();
        // Runs after clear(), which empties the string but need not give back its memory.
        if (payload_.capacity() > kKeptCapacity && length_ <= kKeptCapacity) {
            payload_.shrink_to_fit();
        }
        // Whole payload already here: hand it back without copying.
        if (input.size() >= length_) {
            // A zero length also ends here, even with no input left, and yields an empty frame.
            frame_ = input.substr(0, length_);
            input.remove_prefix(length_);
            in_payload_ = false;
            return Status::Frame;
        }
        // Grown as bytes arrive rather than reserved from the header, so a peer
        // that announces a large frame and stalls costs only what it sent.
    }
    // Stops at the frame's end: with length 10, 4 bytes stored and 20 waiting, it takes 6 and
    // leaves 14 for the next frame.
    const std::size_t take = std::min(length_ - payload_.size(), input.size());
    payload_.append(input.data(), take);
    input.remove_prefix(take);
    if (payload_.size() < length_) return Status::NeedMore;
    frame_ = payload_;
    in_payload_ = false;
    return Status::Frame;
}

std::optional<json::Value> frame_object(std::string_view payload) {
    auto parsed = json::parse(payload);
    if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
    return std::move(parsed).value();
}

}  // namespace protocol
