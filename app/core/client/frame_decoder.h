// Frames on the daemon socket: a 4-byte big-endian payload length, then the
// payload (one JSON object). The decoder cuts the incoming byte stream into
// payloads; `push` allocates per frame, never per byte; `append` and `next`
// hand out views into the decoder's own buffer and allocate nothing once it
// has grown to the largest burst.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

    // Appends `bytes`, which `next` then cuts into payloads.
    void append(std::string_view bytes);
    // The next complete payload, in stream order, or none until one is
    // complete. The view stays valid until the decoder is next used. Fails
    // as `push` does.
    Result<std::optional<std::string_view>> next();

    // The outgoing frame of `payload`.
    static std::string frame(std::string_view payload);

    void clear();
    std::size_t buffered() const { return buf_.size() - start_; }

  private:
    std::string buf_;
    std::size_t start_ = 0;  // bytes before it were already returned
};

}  // namespace app
