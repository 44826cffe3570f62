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

// Nothing when the header is malformed or asks for a preset dictionary,
// the Adler-32 trailer does not match, bytes follow the stream, or it would
// inflate to more than `limit` bytes (at most kKittyMaxDataBytes). The
// buffer grows by doubling from a small first guess, or is exactSizeHint
// bytes at once when the caller knows the size.
std::optional<std::vector<std::uint8_t>> decompressZlib(std::span<const std::uint8_t> data,
                                                        std::int64_t limit,
                                                        std::size_t exactSizeHint = 0);

}  // namespace tervix
