// Streaming Base64 (standard alphabet, "=" padding) for the kitty clipboard
// protocol: a write's data arrives in many OSC chunks, each decoded straight
// into its representation's buffer without keeping the text. State carries
// from chunk to chunk, and a padded quartet may be followed by more symbols,
// so separately padded chunks decode as one stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tervix/core/clipboard/kitty_clipboard_bytes.h"

namespace tervix {

class KittyClipboardBase64Decoder {
  public:
    enum class Failure : std::uint8_t { invalidEncoding, overLimit };

    std::uint32_t accumulator = 0;
    int quartetCount = 0;  // 0 to 3 between calls
    int padding = 0;
    KittyClipboardBytes decoded;

    // Decodes one chunk; `decoded` may hold at most `remainingLimit` bytes.
    // What was decoded before a failure stays in `decoded`.
    std::optional<Failure> append(std::span<const std::uint8_t> chunk, std::size_t remainingLimit);

    // A whole text at once: none when it is invalid, decodes to more than
    // the limit, or ends inside a quartet.
    static std::optional<KittyClipboardBytes> decode(std::span<const std::uint8_t> text,
                                                     std::size_t maximumDecodedBytes);
    static std::string encode(std::span<const std::uint8_t> bytes);
    static std::string encode(std::string_view text) {
        return encode(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
};

}  // namespace tervix
