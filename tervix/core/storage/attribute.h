// The visual attribute of a cell: colours, style bits and underline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

namespace tervix {

// Style bits of a cell, an option set over one byte.
struct CharacterStyle {
    std::uint8_t rawValue = 0;

    constexpr CharacterStyle() = default;
    constexpr explicit CharacterStyle(std::uint8_t raw) : rawValue(raw) {}
    constexpr CharacterStyle(std::initializer_list<CharacterStyle> members) {
        for (const auto member : members)
            rawValue |= member.rawValue;
    }

    static const CharacterStyle none;
    static const CharacterStyle bold;
    static const CharacterStyle underline;
    static const CharacterStyle blink;
    static const CharacterStyle inverse;
    static const CharacterStyle invisible;
    static const CharacterStyle dim;
    static const CharacterStyle italic;
    static const CharacterStyle crossedOut;

    // The style bits (18-25) of a 32-bit attribute word of the older packed form.
    static constexpr CharacterStyle fromAttribute(std::uint32_t attribute) {
        return CharacterStyle(static_cast<std::uint8_t>((attribute >> 18) & 0xFF));
    }

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(CharacterStyle member) const {
        return (rawValue & member.rawValue) == member.rawValue;
    }
    constexpr CharacterStyle unionWith(CharacterStyle other) const {
        return CharacterStyle(static_cast<std::uint8_t>(rawValue | other.rawValue));
    }
    constexpr CharacterStyle intersection(CharacterStyle other) const {
        return CharacterStyle(static_cast<std::uint8_t>(rawValue & other.rawValue));
    }
    constexpr CharacterStyle symmetricDifference(CharacterStyle other) const {
        return CharacterStyle(static_cast<std::uint8_t>(rawValue ^ other.rawValue));
    }
    constexpr void insert(CharacterStyle member) { rawValue |= member.rawValue; }
    constexpr void remove(CharacterStyle member) {
        rawValue = static_cast<std::uint8_t>(rawValue & ~member.rawValue);
    }
    constexpr bool isSubset(CharacterStyle of) const { return (rawValue & ~of.rawValue) == 0; }
    constexpr bool isDisjoint(CharacterStyle with) const { return (rawValue & with.rawValue) == 0; }

    friend constexpr CharacterStyle operator|(CharacterStyle a, CharacterStyle b) {
        return a.unionWith(b);
    }
    friend constexpr CharacterStyle operator&(CharacterStyle a, CharacterStyle b) {
        return a.intersection(b);
    }
    friend constexpr CharacterStyle operator^(CharacterStyle a, CharacterStyle b) {
        return a.symmetricDifference(b);
    }
    friend constexpr bool operator==(CharacterStyle, CharacterStyle) = default;
};

inline constexpr CharacterStyle CharacterStyle::none{std::uint8_t{0}};
inline constexpr CharacterStyle CharacterStyle::bold{std::uint8_t{0x01}};
inline constexpr CharacterStyle CharacterStyle::underline{std::uint8_t{0x02}};
inline constexpr CharacterStyle CharacterStyle::blink{std::uint8_t{0x04}};
inline constexpr CharacterStyle CharacterStyle::inverse{std::uint8_t{0x08}};
inline constexpr CharacterStyle CharacterStyle::invisible{std::uint8_t{0x10}};
inline constexpr CharacterStyle CharacterStyle::dim{std::uint8_t{0x20}};
inline constexpr CharacterStyle CharacterStyle::italic{std::uint8_t{0x40}};
inline constexpr CharacterStyle CharacterStyle::crossedOut{std::uint8_t{0x80}};

enum class UnderlineStyle : std::uint8_t {
    none = 0,
    single = 1,
    double_ = 2,
    curly = 3,
    dotted = 4,
    dashed = 5
};

// The style of a stored raw value; nothing for 6 and above.
constexpr std::optional<UnderlineStyle> underlineStyleFromRaw(std::uint8_t raw) {
    if (raw > static_cast<std::uint8_t>(UnderlineStyle::dashed)) return std::nullopt;
    return static_cast<UnderlineStyle>(raw);
}

struct Attribute {
    // A colour as a cell stores it: a palette index, an RGB value, or one of
    // the terminal's two default colours. defaultInvertedColor is the default
    // colour of the other role (the default background as a foreground).
    class Color {
      public:
        enum class Kind : std::uint8_t { ansi256, trueColor, defaultColor, defaultInvertedColor };

        constexpr Color() = default;

        static constexpr Color ansi256(std::uint8_t code) {
            return Color(Kind::ansi256, code, 0, 0);
        }
        static constexpr Color trueColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
            return Color(Kind::trueColor, red, green, blue);
        }
        static constexpr Color defaultColor() { return Color(); }
        static constexpr Color defaultInvertedColor() {
            return Color(Kind::defaultInvertedColor, 0, 0, 0);
        }

        constexpr Kind kind() const { return kind_; }
        // The palette index of an ansi256 colour.
        constexpr std::uint8_t code() const { return first_; }
        // The channels of a trueColor colour.
        constexpr std::uint8_t red() const { return first_; }
        constexpr std::uint8_t green() const { return second_; }
        constexpr std::uint8_t blue() const { return third_; }

        // Payloads of the cases without one are always zero, so the
        // member-wise comparison is by case and then by payload.
        friend constexpr bool operator==(const Color&, const Color&) = default;

      private:
        constexpr Color(Kind kind, std::uint8_t a, std::uint8_t b, std::uint8_t c)
            : kind_(kind), first_(a), second_(b), third_(c) {}

        Kind kind_ = Kind::defaultColor;
        std::uint8_t first_ = 0;
        std::uint8_t second_ = 0;
        std::uint8_t third_ = 0;
    };

    Color fg;
    Color bg;
    CharacterStyle style;
    UnderlineStyle underlineStyle = UnderlineStyle::none;
    std::optional<Color> underlineColor;

    // The default attribute: default colours, no style, no underline.
    constexpr Attribute() = default;
    constexpr Attribute(Color foreground, Color background, CharacterStyle characterStyle,
                        UnderlineStyle underline = UnderlineStyle::none,
                        std::optional<Color> underlineColour = std::nullopt)
        : fg(foreground),
          bg(background),
          style(characterStyle),
          underlineStyle(underline),
          underlineColor(underlineColour) {}

    // Default foreground on the default-inverted background: the blank that
    // column insertion and column scrolling fill with.
    static const Attribute empty;

    // Default foreground, no style, no underline of any kind: such an
    // attribute is fully described by its background, which is what lets a
    // blank of it be stored without the attribute table.
    constexpr bool isPlain() const {
        return fg == Color::defaultColor() && style.isEmpty() &&
               underlineStyle == UnderlineStyle::none && !underlineColor.has_value();
    }

    // The SGR parameter text that re-creates this attribute, as a DECRQSS
    // reply carries it ("0;1;31m").
    std::string toSgr() const;

    friend constexpr bool operator==(const Attribute&, const Attribute&) = default;
};

inline constexpr Attribute Attribute::empty{Attribute::Color::defaultColor(),
                                            Attribute::Color::defaultInvertedColor(),
                                            CharacterStyle::none};

// Hashes the case first, then the payload bytes in order.
std::size_t hashValue(const Attribute::Color& color);
// Hashes the five fields in order, the underline colour as a presence flag
// followed by the colour.
std::size_t hashValue(const Attribute& attribute);

}  // namespace tervix

template <>
struct std::hash<tervix::Attribute::Color> {
    std::size_t operator()(const tervix::Attribute::Color& color) const noexcept {
        return tervix::hashValue(color);
    }
};

template <>
struct std::hash<tervix::Attribute> {
    std::size_t operator()(const tervix::Attribute& attribute) const noexcept {
        return tervix::hashValue(attribute);
    }
};
