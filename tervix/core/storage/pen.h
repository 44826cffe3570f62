// The pen: a cell attribute packed into two words, so the SGR walk edits,
// copies and compares it without touching the optional underline colour.
//
// A colour is the 32 bits of its value (colorBits). `colors` holds the
// foreground in its low half and the background in its high half; `rest`
// the style bits (0-7), the underline style (8-15) and the underline colour
// (16-47, with bit 48 set when there is one). One attribute has exactly one
// packing, since a colour's unused payload bytes are always zero.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "tervix/core/storage/attribute.h"

namespace tervix {

struct Pen {
    static constexpr std::uint32_t colorBits(Attribute::Color color) {
        return std::bit_cast<std::uint32_t>(color);
    }

    static constexpr std::uint64_t kColorMask = 0xFFFF'FFFFull;
    static constexpr std::uint64_t kDefaultColor =
        std::bit_cast<std::uint32_t>(Attribute::Color::defaultColor());
    static constexpr int kBackgroundShift = 32;
    static constexpr int kUnderlineStyleShift = 8;
    static constexpr std::uint64_t kUnderlineStyleBits = std::uint64_t{0xFF}
                                                         << kUnderlineStyleShift;
    static constexpr int kUnderlineColorShift = 16;
    static constexpr std::uint64_t kHasUnderlineColor = std::uint64_t{1} << 48;
    static constexpr std::uint64_t kUnderlineColorBits =
        (kColorMask << kUnderlineColorShift) | kHasUnderlineColor;

    std::uint64_t colors = kDefaultColor | kDefaultColor << kBackgroundShift;
    std::uint64_t rest = 0;

    std::uint64_t foreground() const { return colors & kColorMask; }
    std::uint64_t background() const { return colors >> kBackgroundShift; }

    static Pen pack(const Attribute& a) {
        Pen pen;
        pen.colors = std::uint64_t{colorBits(a.fg)} | std::uint64_t{colorBits(a.bg)}
                                                          << kBackgroundShift;
        pen.rest = std::uint64_t{a.style.rawValue} |
                   std::uint64_t{static_cast<std::uint8_t>(a.underlineStyle)}
                       << kUnderlineStyleShift |
                   (a.underlineColor
                        ? std::uint64_t{colorBits(*a.underlineColor)} << kUnderlineColorShift |
                              kHasUnderlineColor
                        : 0);
        return pen;
    }

    Attribute unpack() const {
        Attribute a;
        unpackInto(a);
        return a;
    }

    void unpackInto(Attribute& a) const {
        storeColor(a.fg, colors);
        storeColor(a.bg, colors >> kBackgroundShift);
        a.style = CharacterStyle(static_cast<std::uint8_t>(rest));
        a.underlineStyle =
            static_cast<UnderlineStyle>(static_cast<std::uint8_t>(rest >> kUnderlineStyleShift));
        if ((rest & kHasUnderlineColor) != 0) {
            Attribute::Color color;
            storeColor(color, rest >> kUnderlineColorShift);
            a.underlineColor = color;
        } else {
            a.underlineColor.reset();
        }
    }

    friend bool operator==(const Pen&, const Pen&) = default;

  private:
    // One 32-bit store; GCC assembles a bit_cast to the class byte by byte.
    static void storeColor(Attribute::Color& color, std::uint64_t bits) {
        static_assert(sizeof(Attribute::Color) == sizeof(std::uint32_t));
        const auto word = static_cast<std::uint32_t>(bits);
        std::memcpy(static_cast<void*>(&color), &word, sizeof word);
    }
};

}  // namespace tervix
