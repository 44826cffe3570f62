// PNG images of kitty graphics (f=100) decoded to 8-bit RGBA with straight
// alpha, whatever their colour type, depth or interlacing. The header is
// checked before the decoder runs, and the decoder runs under user limits,
// so a hostile file cannot make it allocate beyond the caller's budget.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tervix {

struct KittyPngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The IHDR chunk: sizes 1 to 10,000, a known colour type and depth, and a
// decoded size within the loader's 400 MiB. Nothing otherwise.
std::optional<KittyPngHeader> validateKittyPNGHeader(std::span<const std::uint8_t> data);

struct KittyDecodedPng {
    std::vector<std::uint8_t> rgba;
    int width = 0;
    int height = 0;
};

enum class KittyPngFailure : std::uint8_t { invalid, overBudget };

struct KittyPngResult {
    std::optional<KittyDecodedPng> image;
    KittyPngFailure failure = KittyPngFailure::invalid;
};

// overBudget when width x height x 4 exceeds maxOutputBytes: decided from
// the header, before any pixel is inflated.
KittyPngResult decodePngToRgba(std::span<const std::uint8_t> data, std::uint64_t maxOutputBytes);

}  // namespace tervix
