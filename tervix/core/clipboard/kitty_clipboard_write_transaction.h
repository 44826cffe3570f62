// A write a program has begun and not yet committed: its representations
// (one streaming decoder per MIME type) and aliases, under the terminal's
// limits. Data of one MIME type must arrive without another type in
// between, and a name used as an alias cannot also carry data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "tervix/core/clipboard/kitty_clipboard_base64_decoder.h"
#include "tervix/core/clipboard/kitty_clipboard_types.h"

namespace tervix {

struct KittyClipboardWriteTransaction {
    std::uint64_t serial = 0;
    KittyClipboardLocation location = KittyClipboardLocation::standard;
    std::string id;
    std::string password;
    std::string name;
    std::size_t byteLimit = 67'108'864;
    std::size_t representationLimit = 256;
    std::size_t aliasLimit = 256;

    std::vector<std::string> mimes;
    std::vector<KittyClipboardBase64Decoder> decoders;
    std::unordered_map<std::string, std::size_t> indexByMime;  // lower-cased keys
    std::vector<KittyClipboardAlias> aliases;
    std::unordered_map<std::string, std::size_t> aliasIndexByName;
    std::size_t decodedBytes = 0;
    std::optional<std::size_t> activeIndex;

    // Decodes a chunk of Base64 data for the MIME type; a status to report
    // (EINVAL, EFBIG) when the write must end.
    std::optional<KittyClipboardStatus> append(const std::string& mime,
                                               std::span<const std::uint8_t> payload);
    // The payload is the Base64 form of alias names separated by white space.
    std::optional<KittyClipboardStatus> addAliases(const std::string& target,
                                                   std::span<const std::uint8_t> payload);
    // None when some representation ends inside a quartet. Aliases whose
    // target has no representation are dropped. Moves the data out.
    std::optional<KittyClipboardWriteContent> commit();
};

}  // namespace tervix
