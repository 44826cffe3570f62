// The values the kitty clipboard protocol (OSC 5522) passes between the
// terminal's engine, its packet codec, the paste path and the host: where a
// clipboard is, what the host can do with it, what a program asks the
// person to allow, and what a write carries. Plain values, safe to hand
// between threads. MIME types and alias names compare case-insensitively in
// ASCII; what is stored keeps the case the program or the host wrote.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tervix/core/clipboard/kitty_clipboard_bytes.h"
#include "tervix/core/storage/option_set.h"

namespace tervix {

enum class KittyClipboardLocation : std::uint8_t { standard, primary };

// What the host's clipboard can do.
struct KittyClipboardCapabilities : OptionSet<KittyClipboardCapabilities, std::uint8_t> {
    using OptionSet::OptionSet;

    static const KittyClipboardCapabilities standardRead;
    static const KittyClipboardCapabilities standardWrite;
    static const KittyClipboardCapabilities primaryRead;
    static const KittyClipboardCapabilities primaryWrite;
    static const KittyClipboardCapabilities standard;
    static const KittyClipboardCapabilities all;
};

inline constexpr KittyClipboardCapabilities KittyClipboardCapabilities::standardRead(std::uint8_t{
    1});
inline constexpr KittyClipboardCapabilities KittyClipboardCapabilities::standardWrite(std::uint8_t{
    2});
inline constexpr KittyClipboardCapabilities KittyClipboardCapabilities::primaryRead(std::uint8_t{
    4});
inline constexpr KittyClipboardCapabilities KittyClipboardCapabilities::primaryWrite(std::uint8_t{
    8});
inline constexpr KittyClipboardCapabilities KittyClipboardCapabilities::standard(std::uint8_t{3});
inline constexpr KittyClipboardCapabilities KittyClipboardCapabilities::all(std::uint8_t{15});

enum class KittyClipboardPermissionDirection : std::uint8_t { read, write };

// The capability a direction needs at a location.
KittyClipboardCapabilities kittyClipboardCapabilityFor(KittyClipboardPermissionDirection direction,
                                                       KittyClipboardLocation location);

struct KittyClipboardPermissionRequest {
    KittyClipboardPermissionDirection direction = KittyClipboardPermissionDirection::read;
    KittyClipboardLocation location = KittyClipboardLocation::standard;
    std::string name;  // as the program named itself; may be empty
    // A read: the types to be read, as the host wrote them. A write: the
    // representations' types, then the alias names.
    std::vector<std::string> mimeTypes;
    // The program sent a password and a name, so the answer may be kept.
    bool canRememberPassword = false;
};

struct KittyClipboardPermissionResult {
    bool allowed = false;
    bool rememberPassword = false;

    static KittyClipboardPermissionResult allow(bool rememberPassword = false) {
        return {true, rememberPassword};
    }
    static KittyClipboardPermissionResult deny() { return {}; }
    friend bool operator==(const KittyClipboardPermissionResult&,
                           const KittyClipboardPermissionResult&) = default;
};

struct KittyClipboardRepresentation {
    std::string mimeType;
    KittyClipboardBytes data;

    friend bool operator==(const KittyClipboardRepresentation&,
                           const KittyClipboardRepresentation&) = default;
};

// A second MIME type under which a representation of the same write is offered.
struct KittyClipboardAlias {
    std::string name;
    std::string target;

    friend bool operator==(const KittyClipboardAlias&, const KittyClipboardAlias&) = default;
};

// A committed write: representations in the order their types first
// arrived, aliases in the order their names first arrived, each alias
// naming a representation of this write.
struct KittyClipboardWriteContent {
    std::vector<KittyClipboardRepresentation> representations;
    std::vector<KittyClipboardAlias> aliases;

    // The representations, then one copy per alias whose name is not a type
    // already present, for hosts that cannot store aliases.
    std::vector<KittyClipboardRepresentation> flattened() const;

    friend bool operator==(const KittyClipboardWriteContent&,
                           const KittyClipboardWriteContent&) = default;
};

// The host's answer to reading one MIME type.
struct KittyClipboardReadResult {
    enum class Kind : std::uint8_t { data, unavailable, denied, busy };
    Kind kind = Kind::unavailable;
    std::vector<std::uint8_t> bytes;  // for data

    static KittyClipboardReadResult withData(std::vector<std::uint8_t> bytes) {
        return {Kind::data, std::move(bytes)};
    }
    static KittyClipboardReadResult unavailable() { return {Kind::unavailable, {}}; }
    static KittyClipboardReadResult denied() { return {Kind::denied, {}}; }
    static KittyClipboardReadResult busy() { return {Kind::busy, {}}; }
    friend bool operator==(const KittyClipboardReadResult&,
                           const KittyClipboardReadResult&) = default;
};

// The host's answer to a write; its position plus 2 is the reported status.
enum class KittyClipboardWriteResult : std::uint8_t {
    success,
    denied,
    unsupported,
    busy,
    invalidData,
    ioError,
    tooLarge,
};

// Lower-case names: the errno macros own the upper-case ones.
enum class KittyClipboardStatus : std::uint8_t {
    ok,
    data,
    done,
    eperm,
    enosys,
    ebusy,
    einval,
    eio,
    efbig,
};

KittyClipboardStatus kittyClipboardStatusFor(KittyClipboardWriteResult result);
// The status as written on the wire ("OK", "EPERM", ...).
std::string_view kittyClipboardStatusWord(KittyClipboardStatus status);

enum class KittyClipboardOperation : std::uint8_t { read, write, wdata, walias };

std::string_view kittyClipboardOperationWord(KittyClipboardOperation operation);
// The operation whose word equals the bytes exactly (case-sensitive).
std::optional<KittyClipboardOperation> kittyClipboardOperationFromBytes(
    std::span<const std::uint8_t> bytes);

}  // namespace tervix
