// Turns the payload of a kitty graphics command into pixels: fetched from
// the command itself, a file, a temporary file or a shared-memory object,
// inflated and decoded to 8-bit RGBA. Every size the program names is
// checked against the screen's quota before anything is read or inflated.
// Runs on the feeding thread under the terminal lock; local media are read
// synchronously, and never block (FIFOs and devices are refused).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tervix/core/graphics/kitty_graphics_configuration.h"
#include "tervix/core/graphics/kitty_graphics_control.h"

namespace tervix {

// Decoded pixels: width x height, 4 bytes each (straight alpha), rows from
// the top. Shared with render snapshots, never written once made.
struct KittyGraphicsPayload {
    std::shared_ptr<const std::vector<std::uint8_t>> rgba;
    std::int64_t width = 0;
    std::int64_t height = 0;

    std::int64_t byteCount() const { return width * height * 4; }
};

// Exactly one of the two is present. The error is one of the protocol's
// reply texts.
struct KittyLoadResult {
    std::optional<KittyGraphicsPayload> payload;
    std::optional<std::string_view> errorMessage;
};

// Bytes per pixel times width times height for the raw formats; nothing
// for PNG or sizes outside 1 to 10,000.
std::optional<std::int64_t> kittyExpectedDataSize(const KittyGraphicsControl& control);

KittyLoadResult loadKittyPayload(const KittyGraphicsConfiguration& configuration,
                                 const KittyGraphicsControl& control,
                                 std::span<const std::uint8_t> base64Payload);

// Raw bytes (already fetched and inflated) to RGBA; nothing when they do not
// hold the image the control describes.
std::optional<KittyGraphicsPayload> decodeKittyPayloadData(const KittyGraphicsControl& control,
                                                           std::span<const std::uint8_t> rawData,
                                                           std::uint64_t maxOutputBytes);

// 2 to 31 bytes, "/" first and nowhere else.
bool isPlausibleSharedMemoryName(std::string_view name);

}  // namespace tervix
