// The control keys of one kitty graphics command (APC G), parsed without
// allocating: the bytes after "G" up to the first ";" are key=value pairs,
// the rest is the payload.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tervix {

struct KittyGraphicsControl {
    std::int64_t action = 't';
    std::int64_t suppressResponses = 0;  // 0, 1 (no OK) or 2 (nothing)
    std::int64_t format = 32;
    std::int64_t transmission = 'd';
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t cropX = 0;
    std::int64_t cropY = 0;
    std::int64_t cropWidth = 0;
    std::int64_t cropHeight = 0;
    std::int64_t dataSize = 0;
    std::int64_t dataOffset = 0;
    std::optional<std::uint32_t> imageId;
    std::optional<std::uint32_t> imageNumber;
    std::optional<std::uint32_t> placementId;
    std::optional<std::uint32_t> parentImageId;
    std::optional<std::uint32_t> parentPlacementId;
    std::int64_t offsetH = 0;
    std::int64_t offsetV = 0;
    std::int64_t pixelOffsetX = 0;
    std::int64_t pixelOffsetY = 0;
    std::int64_t unicodePlaceholder = 0;
    std::int64_t zIndex = 0;
    std::int64_t more = 0;
    std::optional<std::int64_t> compression;
    std::int64_t columns = 0;
    std::int64_t rows = 0;
    std::int64_t cursorPolicy = 0;
    std::optional<std::int64_t> deleteMode;
    std::uint32_t usage = 0;

    friend bool operator==(const KittyGraphicsControl&, const KittyGraphicsControl&) = default;
};

struct ParsedKittyGraphicsCommand {
    KittyGraphicsControl control;
    std::span<const std::uint8_t> payload;  // a view into the command bytes
};

// Nothing when the command is malformed (a value that is not ASCII or not a
// number in range); pieces that are not key=value are skipped.
std::optional<ParsedKittyGraphicsCommand> parseKittyGraphicsControl(
    std::span<const std::uint8_t> command);

}  // namespace tervix
