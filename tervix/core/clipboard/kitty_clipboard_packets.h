// The bytes of the kitty clipboard protocol: a request's metadata
// (colon-separated key=value fields, text values in Base64) and the
// terminal's replies, each an OSC 5522 that starts with ESC ] and ends with
// ESC backslash whatever ended the request.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tervix/core/clipboard/kitty_clipboard_types.h"

namespace tervix {

struct KittyClipboardMetadata {
    KittyClipboardOperation operation = KittyClipboardOperation::read;
    KittyClipboardLocation location = KittyClipboardLocation::standard;
    std::string id;
    std::string mime;
    std::string name;
    std::string password;

    struct ParseResult;

    static ParseResult parse(std::span<const std::uint8_t> bytes);
    // Letters, digits, "+", "-", ".", "_" only, at most 512 of them: an id
    // is echoed in replies and must not end or split one.
    static std::string sanitizedID(std::optional<std::span<const std::uint8_t>> value);
};

struct KittyClipboardMetadata::ParseResult {
    enum class Kind : std::uint8_t { valid, invalidValue, invalidSyntax };
    Kind kind = Kind::invalidSyntax;
    // Valid: every field. Invalid value: the operation and the id, so the
    // error can be answered to the right request.
    KittyClipboardMetadata metadata;
};

struct KittyClipboardPackets {
    KittyClipboardPackets() = delete;

    static std::vector<std::uint8_t> encodePacket(KittyClipboardOperation operation,
                                                  KittyClipboardStatus status, std::string_view id);
    // OK (with loc=primary and the password when given), DATA with the
    // list marker "." and the types joined by spaces and ended by a line
    // feed, DONE.
    static std::vector<std::uint8_t> encodeMimeList(const std::vector<std::string>& mimeTypes,
                                                    std::optional<KittyClipboardLocation> location,
                                                    std::string_view id,
                                                    std::optional<std::string_view> password);
    // OK, DATA packets of at most 4096 decoded bytes per representation, DONE.
    static std::vector<std::uint8_t> encodeReadSuccess(
        std::string_view id, const std::vector<KittyClipboardRepresentation>& representations);

    static constexpr std::size_t dataPieceBytes = 4096;
};

}  // namespace tervix
