// The frame form of every daemon protocol stream: a 4-byte big-endian payload
// length followed by that many bytes of one JSON text. Frames follow each other
// with nothing in between.
//
// The codec does no I/O. The reading side feeds whatever bytes a read returned
// into a FrameDecoder, which hands back whole payloads however the stream was
// cut; the writing side sends frame_header() and then the payload.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json/value.h"
#include "support/result.h"

namespace protocol {

// The largest payload either side accepts: exactly 16 MiB is allowed.
inline constexpr std::size_t kMaxFrameLength = 0x1000000;
inline constexpr std::string_view kFrameTooLarge = "frame too large";

// The header announcing `length` payload bytes; "frame too large" above
// kMaxFrameLength.
Result<std::array<unsigned char, 4>> frame_header(std::size_t length);

// Appends one whole frame to `out`. Fails with "frame too large" and leaves
// `out` unchanged when the payload is above kMaxFrameLength.
Result<void> append_frame(std::string_view payload, std::string& out);

// Cuts a byte stream into frame payloads, across any read boundary.
//
//   protocol::FrameDecoder decoder;
//   std::string_view input(buffer, bytes_read);
//   for (;;) {
//       auto status = decoder.decode(input);
//       if (status == FrameDecoder::Status::NeedMore) break;    // read again
//       if (status == FrameDecoder::Status::TooLarge) return;   // end the connection
//       handle(decoder.frame());
//   }
//
// The announced length is checked before any byte of the payload is stored,
// so a peer cannot make the decoder hold more than kMaxFrameLength. A payload
// that arrives whole in one input is handed back in place; one that arrives in
// pieces is gathered in a buffer that is kept for the next frames, so steady
// traffic allocates nothing per frame.
class FrameDecoder {
  public:
    enum class Status {
        NeedMore,  // all of `input` was taken; no frame is complete yet
        Frame,     // frame() holds the next payload; `input` may have more
        TooLarge,  // the header announced more than kMaxFrameLength (sticky)
    };

    // Takes bytes from the front of `input` until one frame is complete or
    // `input` is used up, and advances `input` past what it took.
    Status decode(std::string_view& input);

    // The payload of the frame just completed. Valid until the next decode()
    // and, when it arrived whole, while the caller's input bytes stay put.
    std::string_view frame() const { return frame_; }

    // True between frames: the stream may end here without losing a frame.
    // A stream that ends elsewhere ended inside a header or a payload.
    bool at_boundary() const { return header_used_ == 0 && !in_payload_ && !failed_; }

  private:
    // A buffer grown past this by one large frame is released before a frame
    // that fits under it, so one big message does not pin its size for the
    // life of a connection.
    static constexpr std::size_t kKeptCapacity = 1 << 20;

    std::array<unsigned char, 4> header_{};
    std::size_t header_used_ = 0;
    bool in_payload_ = false;
    bool failed_ = false;
    std::size_t length_ = 0;
    std::string payload_;
    std::string_view frame_;
};

// The JSON object a payload holds, or nothing: a payload that is not JSON
// (the empty payload included) or that is JSON but not an object yields
// nothing, and the reason is deliberately not told.
std::optional<json::Value> frame_object(std::string_view payload);

}  // namespace protocol
