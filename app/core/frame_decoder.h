// Frames on the daemon socket: a 4-byte big-endian payload length, then the
// payload (one JSON object). The decoder cuts the incoming byte stream into
// payloads; it allocates per frame, never per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace app {

class FrameDecoder {
  public:
    // The largest payload accepted; the daemon refuses larger ones the same way.
    static constexpr std::uint32_t kMaxPayload = 16u * 1024 * 1024;

    // Appends `bytes` and returns the payloads now complete, in stream order.
    // A frame announcing more than kMaxPayload fails with "frame too large" as
    // soon as its length is seen; the decoder is then to be discarded.
    Result<std::vector<std::string>> push(std::string_view bytes);

    // The outgoing frame of `payload`.
    static std::string frame(std::string_view payload);

    void clear();
    std::size_t buffered() const { return buf_.size() - start_; }

  private:
    std::string buf_;
    std::size_t start_ = 0;  // bytes before it were already returned
};

}  // namespace app
