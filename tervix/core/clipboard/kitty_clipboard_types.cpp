/*
 * Maps the clipboard enums to capabilities, protocol words and each other, and expands a write's
 * aliases into full representations. The word tables are indexed by enum value, so a change to an
 * enum's order needs the same change in its table. Parsing an operation goes through the same
 * table as writing one, which keeps both directions in agreement.
 */
#include "tervix/core/clipboard/kitty_clipboard_types.h"

#include <array>
#include <unordered_set>

#include "tervix/core/clipboard/kitty_clipboard_mime.h"

namespace tervix {

KittyClipboardCapabilities kittyClipboardCapabilityFor(KittyClipboardPermissionDirection direction,
                                                       KittyClipboardLocation location) {
    const bool primary = location == KittyClipboardLocation::primary;
    if (direction == KittyClipboardPermissionDirection::read)
        return primary ? KittyClipboardCapabilities::primaryRead
                       : KittyClipboardCapabilities::standardRead;
    return primary ? KittyClipboardCapabilities::primaryWrite
                   : KittyClipboardCapabilities::standardWrite;
}

// Returns the representations unchanged and in order, followed by one copy of the target's data
// for each alias that resolves. Names are compared without regard to ASCII case, but the alias
// keeps its own spelling in the result.
std::vector<KittyClipboardRepresentation> KittyClipboardWriteContent::flattened() const {
    std::vector<KittyClipboardRepresentation> out = representations;
    std::unordered_set<std::string> present;
    for (const auto& representation : representations)
        present.insert(KittyClipboardMime::lowercased(representation.mimeType));
    for (const auto& alias : aliases) {
        std::string name = KittyClipboardMime::lowercased(alias.name);
        // A real representation wins over an alias of the same name, and the first alias that
        // resolves wins over later ones. An alias without a target does not claim its name, so a
        // later one may still use it.
        if (present.contains(name)) continue;
        const std::string target = KittyClipboardMime::lowercased(alias.target);
        // Only the write's own representations serve as targets.
        for (const auto& representation : representations) {
            // The search covers the original list, not out, so an alias that points to another
            // alias finds nothing and is left out.
            if (KittyClipboardMime::lowercased(representation.mimeType) != target) continue;
            present.insert(std::move(name));
            out.push_back(KittyClipboardRepresentation{alias.name, representation.data});
            break;
        }
    }
    return out;
}

KittyClipboardStatus kittyClipboardStatusFor(KittyClipboardWriteResult result) {
    // Skips the first two statuses, OK and DATA: result 0 becomes 2, "DONE", and result 1 becomes
    // 3, "EPERM". The results must therefore stay in the same order as the statuses from DONE on.
    return static_cast<KittyClipboardStatus>(static_cast<int>(result) + 2);
}

std::string_view kittyClipboardStatusWord(KittyClipboardStatus status) {
    static constexpr std::array<std::string_view, 9> words = {
        "OK", "DATA", "DONE", "EPERM", "ENOSYS", "EBUSY", "EINVAL", "EIO", "EFBIG"};
    return words[static_cast<std::size_t>(status)];
}

std::string_view kittyClipboardOperationWord(KittyClipboardOperation operation) {
    static constexpr std::array<std::string_view, 4> words = {"read", "write", "wdata", "walias"};
    return words[static_cast<std::size_t>(operation)];
}

std::optional<KittyClipboardOperation> kittyClipboardOperationFromBytes(
    std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (auto operation : {KittyClipboardOperation::read, KittyClipboardOperation::write,
                           KittyClipboardOperation::wdata, KittyClipboardOperation::walias}) {
        // The whole text must match, case included: "READ" or "read " gives nullopt.
        if (text == kittyClipboardOperationWord(operation)) return operation;
    }
    return std::nullopt;
}

}  // namespace tervix
