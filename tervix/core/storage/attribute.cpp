/*
 * Turns a cell's attribute into SGR parameter text and into hash values. toSgr writes a reset,
 * then a code for each style bit it reports, and lets appendColor add the foreground and then the
 * background. The two hashValue overloads pass their fields through mix, and the attribute's hash
 * is built from the hashes of its colours.
 */
#include "tervix/core/storage/attribute.h"

namespace tervix {
namespace {

void mix(std::size_t& h, std::size_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
}

void appendColor(std::string& out, const Attribute::Color& color, bool foreground) {
    using Kind = Attribute::Color::Kind;
    switch (color.kind()) {
        case Kind::trueColor:
            out += foreground ? ";38;2;" : ";48;2;";
            out += std::to_string(color.red());
            out += ';';
            out += std::to_string(color.green());
            out += ';';
            out += std::to_string(color.blue());
            break;
        case Kind::ansi256: {
            const int index = color.code();
            // Palette entries below 16 have short codes: 1 gives ;31 as a foreground and ;41 as a
            // background, 9 gives ;91 and ;101.
            if (index < 8) {
                out += foreground ? ";3" : ";4";
                out += std::to_string(index);
            } else if (index < 16) {
                out += foreground ? ";9" : ";10";
                out += std::to_string(index - 8);
            } else {
                out += foreground ? ";38;5;" : ";48;5;";
                out += std::to_string(index);
            }
            break;
        }
        case Kind::defaultColor:
        case Kind::defaultInvertedColor:
            break;
    }
}

}  // namespace

std::string Attribute::toSgr() const {
    // The leading 0 resets the receiver, so a default colour needs no code of its own.
    std::string out = "0";
    // dim, italic, crossed-out and the underline variants are not reported.
    if (style.contains(CharacterStyle::bold)) out += ";1";
    if (style.contains(CharacterStyle::underline)) out += ";4";
    if (style.contains(CharacterStyle::blink)) out += ";5";
    if (style.contains(CharacterStyle::inverse)) out += ";7";
    if (style.contains(CharacterStyle::invisible)) out += ";8";
    appendColor(out, fg, true);
    appendColor(out, bg, false);
    out += 'm';
    return out;
}

std::size_t hashValue(const Attribute::Color& color) {
    std::size_t h = 0;
    // code() and red() read the same byte, so palette entry 5 and the RGB value 5,0,0 differ only
    // in the kind mixed here.
    mix(h, static_cast<std::size_t>(color.kind()));
    mix(h, color.red());
    mix(h, color.green());
    mix(h, color.blue());
    return h;
}

std::size_t hashValue(const Attribute& attribute) {
    std::size_t h = 0;
    mix(h, hashValue(attribute.fg));
    mix(h, hashValue(attribute.bg));
    mix(h, attribute.style.rawValue);
    mix(h, static_cast<std::size_t>(attribute.underlineStyle));
    mix(h, attribute.underlineColor.has_value() ? 1 : 0);
    if (attribute.underlineColor) mix(h, hashValue(*attribute.underlineColor));
    return h;
}

}  // namespace tervix
