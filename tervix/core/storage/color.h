// RGB colour with 16-bit channels, its X11 colour text, and the built-in
// 16-colour palettes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tervix {

struct Color {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;

    constexpr Color() = default;
    constexpr Color(std::uint16_t r, std::uint16_t g, std::uint16_t b)
        : red(r), green(g), blue(b) {}

    // Each channel is clamped to 255 and widened by repeating its byte
    // (255 becomes 65535).
    static constexpr Color fromRgb8(std::uint16_t r8, std::uint16_t g8, std::uint16_t b8) {
        return {widen8(r8), widen8(g8), widen8(b8)};
    }

    // Each channel is clamped to 15 and scaled as the one-digit "#rgb" text
    // form is (F becomes 0xF0F0), so both ways of writing a colour agree.
    static constexpr Color fromRgb4(std::uint16_t r4, std::uint16_t g4, std::uint16_t b4) {
        return {widen4(r4), widen4(g4), widen4(b4)};
    }

    // A mid grey that no 8-bit colour widens to, so hosts can tell the
    // built-in default from a theme's colour.
    static const Color defaultForeground;
    static const Color defaultBackground;

    static const std::array<Color, 16> paleColors;
    static const std::array<Color, 16> vgaColors;
    // What a new terminal installs as its 16 base colours.
    static const std::array<Color, 16> terminalAppColors;
    static const std::array<Color, 16> xtermColors;
    static const std::array<Color, 16> defaultInstalledColors;

    // "rgb:rrrr/gggg/bbbb" in lower-case hexadecimal.
    std::string formatAsXcolor() const;
    std::string formatted() const { return formatAsXcolor(); }

    // Accepts only well-formed "#" (3, 6, 9 or 12 digits) and "rgb:" (three
    // components of 1 to 4 digits) texts.
    static std::optional<Color> parse(std::string_view text);

    // The lenient reader for OSC arguments: a stray byte ends a channel's
    // digits early instead of rejecting the colour.
    static std::optional<Color> parseColor(std::span<const std::uint8_t> bytes);
    static std::optional<Color> parseColor(std::string_view bytes) {
        return parseColor(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }

    friend constexpr bool operator==(const Color&, const Color&) = default;

  private:
    static constexpr std::uint16_t widen8(std::uint16_t v) {
        return static_cast<std::uint16_t>((v > 255 ? 255 : v) * 257);
    }
    static constexpr std::uint16_t widen4(std::uint16_t v) {
        return static_cast<std::uint16_t>((v > 15 ? 15 : v) * 0x1010);
    }
};

inline constexpr Color Color::defaultForeground{0x8a3d, 0x8a3d, 0x8a3d};
inline constexpr Color Color::defaultBackground{0, 0, 0};

inline constexpr std::array<Color, 16> Color::paleColors{
    fromRgb8(46, 52, 54),    fromRgb8(204, 0, 0),     fromRgb8(78, 154, 6),
    fromRgb8(196, 160, 0),   fromRgb8(52, 101, 164),  fromRgb8(117, 80, 123),
    fromRgb8(6, 152, 154),   fromRgb8(211, 215, 207), fromRgb8(85, 87, 83),
    fromRgb8(239, 41, 41),   fromRgb8(138, 226, 52),  fromRgb8(252, 233, 79),
    fromRgb8(114, 159, 207), fromRgb8(173, 127, 168), fromRgb8(52, 226, 226),
    fromRgb8(238, 238, 236),
};

inline constexpr std::array<Color, 16> Color::vgaColors{
    fromRgb8(0, 0, 0),     fromRgb8(170, 0, 0),    fromRgb8(0, 170, 0),    fromRgb8(170, 85, 0),
    fromRgb8(0, 0, 170),   fromRgb8(170, 0, 170),  fromRgb8(0, 170, 170),  fromRgb8(170, 170, 170),
    fromRgb8(85, 85, 85),  fromRgb8(255, 85, 85),  fromRgb8(85, 255, 85),  fromRgb8(255, 255, 85),
    fromRgb8(85, 85, 255), fromRgb8(255, 85, 255), fromRgb8(85, 255, 255), fromRgb8(255, 255, 255),
};

inline constexpr std::array<Color, 16> Color::terminalAppColors{
    fromRgb8(0, 0, 0),       fromRgb8(194, 54, 33),   fromRgb8(37, 188, 36),
    fromRgb8(173, 173, 39),  fromRgb8(73, 46, 225),   fromRgb8(211, 56, 211),
    fromRgb8(51, 187, 200),  fromRgb8(203, 204, 205), fromRgb8(129, 131, 131),
    fromRgb8(252, 57, 31),   fromRgb8(49, 231, 34),   fromRgb8(234, 236, 35),
    fromRgb8(88, 51, 255),   fromRgb8(249, 53, 248),  fromRgb8(20, 240, 240),
    fromRgb8(233, 235, 235),
};

inline constexpr std::array<Color, 16> Color::xtermColors{
    fromRgb8(0, 0, 0),       fromRgb8(205, 0, 0),   fromRgb8(0, 205, 0),   fromRgb8(205, 205, 0),
    fromRgb8(0, 0, 238),     fromRgb8(205, 0, 205), fromRgb8(0, 205, 205), fromRgb8(229, 229, 229),
    fromRgb8(127, 127, 127), fromRgb8(255, 0, 0),   fromRgb8(0, 255, 0),   fromRgb8(255, 255, 0),
    fromRgb8(92, 92, 255),   fromRgb8(255, 0, 255), fromRgb8(0, 255, 255), fromRgb8(255, 255, 255),
};

inline constexpr std::array<Color, 16> Color::defaultInstalledColors{
    fromRgb8(0, 0, 0),       fromRgb8(153, 0, 1),   fromRgb8(0, 166, 3),   fromRgb8(153, 153, 0),
    fromRgb8(3, 0, 178),     fromRgb8(178, 0, 178), fromRgb8(0, 165, 178), fromRgb8(191, 191, 191),
    fromRgb8(138, 137, 138), fromRgb8(229, 0, 1),   fromRgb8(0, 216, 0),   fromRgb8(229, 229, 0),
    fromRgb8(7, 0, 254),     fromRgb8(229, 0, 229), fromRgb8(0, 229, 229), fromRgb8(229, 229, 229),
};

}  // namespace tervix

template <>
struct std::hash<tervix::Color> {
    std::size_t operator()(const tervix::Color& c) const noexcept {
        // The three channels fit one 48-bit key; mix it so nearby colours
        // spread across buckets.
        std::uint64_t key = (std::uint64_t{c.red} << 32) | (std::uint64_t{c.green} << 16) | c.blue;
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdULL;
        key ^= key >> 33;
        return static_cast<std::size_t>(key);
    }
};
