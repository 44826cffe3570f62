// Inflating the zlib streams of kitty graphics (o=z) with a hard output cap:
// hostile output may not make the terminal allocate more than the cap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tervix {

// Every intermediate buffer of image loading stays within this.
inline constexpr std::size_t kKittyMaxDataBytes = 419'430'400;

// Checks the two header bytes and the Adler-32 trailer itself; nothing when
// the stream is malformed, uses a preset dictionary, or would inflate to
// more than `limit` bytes (at most kKittyMaxDataBytes).
std::optional<std::vector<std::uint8_t>> decompressZlib(std::span<const std::uint8_t> data,
                                                        std::int64_t limit);

}  // namespace tervix
