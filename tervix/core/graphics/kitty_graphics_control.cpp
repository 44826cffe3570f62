/*
 * Turns the bytes of a graphics command into a KittyGraphicsControl and a view of the payload, in
 * two passes. The first splits the text before the first ";" at commas and stores each accepted
 * value as 32 bits in a slot chosen by its key letter. The second reads the slots through small
 * lambdas that apply defaults and signedness. Validation belongs to the first pass, so once that
 * loop ends the parse can no longer fail.
 */
#include "tervix/core/graphics/kitty_graphics_control.h"

#include <array>
#include <cstddef>

namespace tervix {
namespace {

// Room for the longest 32-bit decimal, "-2147483648" with 11 characters. A longer value makes its
// piece skipped, while a malformed one within the limit refuses the whole command.
constexpr std::size_t kMaxValueLength = 11;

// Lower case maps to 0..25 and upper case to 26..51, the bounds of the 52-entry tables below; 'H'
// gives 33.
int slotOf(std::uint8_t key) {
    if (key >= 'a' && key <= 'z') return key - 'a';
    if (key >= 'A' && key <= 'Z') return 26 + (key - 'A');
    return -1;
}

bool isSignedKey(std::uint8_t key) {
    return key == 'H' || key == 'V' || key == 'z';
}

// A decimal with an optional sign, within the 32-bit range of its kind;
// stored as its 32-bit pattern.
std::optional<std::uint32_t> parseNumber(std::span<const std::uint8_t> text, bool isSigned) {
    std::size_t i = 0;
    bool negative = false;
    // Reading text[0] relies on the caller having skipped empty values.
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const std::uint8_t c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');  // at most 11 digits: no overflow
    }
    if (negative) value = -value;
    if (isSigned) {
        if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
    }
    if (value < 0 || value > static_cast<std::int64_t>(UINT32_MAX)) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<ParsedKittyGraphicsCommand> parseKittyGraphicsControl(
    std::span<const std::uint8_t> command) {
    std::size_t controlEnd = 0;
    while (controlEnd < command.size() && command[controlEnd] != ';')
        ++controlEnd;
    ParsedKittyGraphicsCommand parsed;
    if (controlEnd < command.size()) parsed.payload = command.subspan(controlEnd + 1);

    std::array<std::uint32_t, 52> values{};
    std::array<bool, 52> present{};
    std::size_t start = 0;
    // For "a=T,i=5;" controlEnd is 7 and the pieces are [0,3) and [4,7); start then becomes 8 and
    // ends the loop. An empty piece, as after a trailing comma, has no "=" and is skipped.
    while (start <= controlEnd) {
        std::size_t end = start;
        while (end < controlEnd && command[end] != ',')
            ++end;
        const std::span<const std::uint8_t> piece = command.subspan(start, end - start);
        start = end + 1;
        std::size_t eq = 0;
        while (eq < piece.size() && piece[eq] != '=')
            ++eq;
        if (eq != 1 || piece.size() < 2) continue;  // no "=", or a key not one byte
        const int slot = slotOf(piece[0]);
        const std::span<const std::uint8_t> value = piece.subspan(2);
        if (slot < 0 || value.empty() || value.size() > kMaxValueLength) continue;
        for (std::uint8_t c : value)
            if (c >= 0x80) return std::nullopt;
        std::uint32_t stored = 0;
        // A lone non-digit is kept as its character code, so "a=T" stores 84, while "a=5" stores
        // the number 5.
        if (value.size() == 1 && (value[0] < '0' || value[0] > '9')) {
            stored = value[0];
        } else if (auto n = parseNumber(value, isSignedKey(piece[0]))) {
            stored = *n;
        } else {
            return std::nullopt;
        }
        // A repeated key overwrites the earlier one, so the last accepted value wins.
        values[static_cast<std::size_t>(slot)] = stored;
        present[static_cast<std::size_t>(slot)] = true;
    }

    const auto has = [&](char key) { return present[static_cast<std::size_t>(slotOf(key))]; };
    const auto raw = [&](char key) { return values[static_cast<std::size_t>(slotOf(key))]; };
    const auto unsignedOr = [&](char key, std::int64_t fallback) -> std::int64_t {
        return has(key) ? static_cast<std::int64_t>(raw(key)) : fallback;
    };
    // Undoes the bit-pattern storage: "z=-1" is held as 0xFFFFFFFF and comes back as -1. The keys
    // read this way must be those of isSignedKey.
    const auto signedOr = [&](char key) -> std::int64_t {
        return has(key) ? static_cast<std::int64_t>(static_cast<std::int32_t>(raw(key))) : 0;
    };
    // An explicit 0 counts as no id.
    const auto id = [&](char key) -> std::optional<std::uint32_t> {
        if (!has(key) || raw(key) == 0) return std::nullopt;
        return raw(key);
    };
    const auto character = [&](char key) -> std::optional<std::int64_t> {
        if (!has(key) || raw(key) > 255) return std::nullopt;
        return static_cast<std::int64_t>(raw(key));
    };

    KittyGraphicsControl& c = parsed.control;
    c.action = unsignedOr('a', 't');
    const std::int64_t q = unsignedOr('q', 0);
    c.suppressResponses = q == 0 ? 0 : q == 1 ? 1 : 2;
    c.format = unsignedOr('f', 32);
    c.transmission = unsignedOr('t', 'd');
    c.width = unsignedOr('s', 0);
    c.height = unsignedOr('v', 0);
    c.cropX = unsignedOr('x', 0);
    c.cropY = unsignedOr('y', 0);
    c.cropWidth = unsignedOr('w', 0);
    c.cropHeight = unsignedOr('h', 0);
    c.dataSize = unsignedOr('S', 0);
    c.dataOffset = unsignedOr('O', 0);
    c.imageId = id('i');
    c.imageNumber = id('I');
    c.placementId = id('p');
    c.parentImageId = id('P');
    c.parentPlacementId = id('Q');
    c.offsetH = signedOr('H');
    c.offsetV = signedOr('V');
    c.pixelOffsetX = unsignedOr('X', 0);
    c.pixelOffsetY = unsignedOr('Y', 0);
    c.unicodePlaceholder = unsignedOr('U', 0);
    c.zIndex = signedOr('z');
    // Needs c.transmission already set: the flag is honoured for direct data alone, so "t=f,m=1"
    // gives 0.
    c.more = (unsignedOr('m', 0) > 0 && c.transmission == 'd') ? 1 : 0;
    c.compression = character('o');
    c.columns = unsignedOr('c', 0);
    c.rows = unsignedOr('r', 0);
    c.cursorPolicy = unsignedOr('C', 0);
    c.deleteMode = character('d');
    c.usage = has('N') ? raw('N') : 0;
    return parsed;
}

}  // namespace tervix
