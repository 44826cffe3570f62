// Process-wide 16-bit payload codes that cells carry (the OSC 8 hyperlink of
// a cell). Code 0 means no payload.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

namespace tervix {

struct TinyAtom {
    std::uint16_t code = 0;

    // The shared table; every terminal of the process stores its payloads
    // here, behind a leaf lock held for one map access.
    struct State {
        std::unordered_map<std::uint16_t, std::string> map;
        std::uint16_t lastUsed = 0;
    };

    // The largest code ever handed out. Codes are never reused, so once it
    // has been handed out every later lookup yields nothing.
    static constexpr std::uint16_t lastCode = 65534;

    // Stores the value under a new code (equal values get distinct codes).
    static std::optional<TinyAtom> lookup(std::string value);

    // The stored value; nothing for code 0 or a released code.
    std::optional<std::string> target() const;

    static void release(std::uint16_t code);
    static void release(std::span<const std::uint16_t> codes);
    void release() const { release(code); }

    friend bool operator==(const TinyAtom&, const TinyAtom&) = default;
};

}  // namespace tervix
