// SGR (CSI Pm m): the walk over the parameters, the extended colours in their
// colon and semicolon forms, and the commit that keeps the arena code and the
// background-colour-erase cells in step with the current attribute.
//
// Output of colour-heavy programs is mostly SGR, so the walk works on one
// attribute value on the stack and allocates nothing.
#include <algorithm>
#include <optional>
#include <string>

#include "tervix/core/diagnostic_text.h"
#include "tervix/core/terminal.h"

namespace tervix {
namespace {

using CellColor = Attribute::Color;

// Clamping comes before the narrowing cast, so 300 becomes 255; the cast alone would wrap it to
// 44.
std::uint8_t component(int value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// Where the extended colour after 38, 48 or 58 ends, and what it names.
struct ExtendedColor {
    // Empty when the parameters name no usable colour; next is valid even then, so the walk can go
    // on.
    std::optional<CellColor> color;
    int next = 0;  // the index the walk resumes at
};

}  // namespace

void Terminal::cmdCsiM(const CsiParameters& p, std::span<const std::uint8_t> collect) {
    // CSI > Ps ; Ps m and friends set key-modifier options, not attributes.
    if (!collect.empty()) return;
    cmdCharAttributes(p);
}

void Terminal::cmdCharAttributes(const CsiParameters& p) {
    const int n = p.count();

    // k is the index after the 38, 48 or 58; usesColon says the code itself
    // was followed by a colon (38:5:n, 38:2::r:g:b).
    const auto parseExtendedColor = [&](int k, bool usesColon) -> ExtendedColor {
        // The code was the last parameter. Returning k, which equals n here, ends the walk.
        if (k >= n) return {std::nullopt, k};
        if (usesColon) {
            // The group is everything joined to parameter k by colons, and it
            // is consumed whole whatever it names.
            int last = k;
            // A colon after parameter last joins it to the next one, so the loop stops at the
            // first semicolon or at the end of the list.
            while (last + 1 < n && p.isFollowedByColon(last))
                ++last;
            // For 38:5:196, k is 1 and last is 2, so values is 2, the colour is palette entry 196
            // and the walk resumes at index 3.
            const int values = last - k + 1;
            std::optional<CellColor> color;
            if (p[k] == 5 && values >= 2) {
                color = CellColor::ansi256(component(p[k + 1]));
            } else if (p[k] == 2 && values >= 5) {
                // 2:colour-space:r:g:b; the colour-space id is not used.
                color = CellColor::trueColor(component(p[k + 2]), component(p[k + 3]),
                                             component(p[k + 4]));
            } else if (p[k] == 2 && values == 4) {
                // Four values leave no room for a colour space, so the components start one place
                // earlier. 38:2:10:20:30 has 4 values and reads 10, 20, 30 from k + 1;
                // 38:2::10:20:30 has 5, with the empty one at k + 1, and reads them from k + 2.
                color = CellColor::trueColor(component(p[k + 1]), component(p[k + 2]),
                                             component(p[k + 3]));
            }
            // Resuming after the group even without a colour keeps its numbers from being read as
            // SGR codes: 38:2:1:4 changes nothing, where 1 and 4 alone would mean bold and
            // underline.
            return {color, last + 1};
        }
        // Semicolons do not mark where the colour ends, so its length follows from the selector.
        // In 38;5;196;1, k is 1 and the walk resumes at 3, where 1 sets bold.
        if (p[k] == 5) {
            if (k + 1 < n) return {CellColor::ansi256(component(p[k + 1])), k + 2};
            return {std::nullopt, k + 1};
        }
        // All three components must be present. 38;2;10;20;30 has n = 5 and k = 1, so 4 < 5 holds
        // and the walk resumes at 5; without the 30, n is 4 and the test fails.
        if (p[k] == 2 && k + 3 < n) {
            return {
                CellColor::trueColor(component(p[k + 1]), component(p[k + 2]), component(p[k + 3])),
                k + 4};
        }
        // A short true colour consumes only its selector: the numbers after it
        // are read as SGR codes of their own.
        return {std::nullopt, k + 1};
    };

    // The walk edits a copy, and curAttr_ stays as it was until the whole sequence is read. It
    // serves below as the value to compare with.
    Attribute a = curAttr_;
    // A shortcut for the plain reset, with the same result as case 0 in the walk.
    if (n == 1 && p[0] == 0) {
        a = Attribute();
    } else {
        int i = 0;
        // Cases that use up more than their own parameter move next forward. It is always greater
        // than i, which guarantees that the loop ends.
        while (i < n) {
            const int code = p[i];
            int next = i + 1;
            switch (code) {
                case 0:
                    a = Attribute();
                    break;
                case 1:
                    a.style.insert(CharacterStyle::bold);
                    break;
                case 2:
                    a.style.insert(CharacterStyle::dim);
                    break;
                case 3:
                    a.style.insert(CharacterStyle::italic);
                    break;
                case 4:
                    // The colon decides the meaning of the following number: 4:3 is a curly
                    // underline, while 4;3 is a single underline followed by italic.
                    if (p.isFollowedByColon(i) && i + 1 < n) {
                        next = i + 2;
                        switch (p[i + 1]) {
                            case 0:
                                // The style bit and underlineStyle always change together, here
                                // and in codes 21 and 24, so that they cannot contradict each
                                // other.
                                a.style.remove(CharacterStyle::underline);
                                a.underlineStyle = UnderlineStyle::none;
                                break;
                            case 2:
                                a.style.insert(CharacterStyle::underline);
                                a.underlineStyle = UnderlineStyle::double_;
                                break;
                            case 3:
                                a.style.insert(CharacterStyle::underline);
                                a.underlineStyle = UnderlineStyle::curly;
                                break;
                            case 4:
                                a.style.insert(CharacterStyle::underline);
                                a.underlineStyle = UnderlineStyle::dotted;
                                break;
                            case 5:
                                a.style.insert(CharacterStyle::underline);
                                a.underlineStyle = UnderlineStyle::dashed;
                                break;
                            // Takes 4:1 and also any unknown style number, which still gives a
                            // visible single underline.
                            default:
                                a.style.insert(CharacterStyle::underline);
                                a.underlineStyle = UnderlineStyle::single;
                                break;
                        }
                    } else {
                        a.style.insert(CharacterStyle::underline);
                        a.underlineStyle = UnderlineStyle::single;
                    }
                    break;
                case 5:
                    a.style.insert(CharacterStyle::blink);
                    break;
                case 7:
                    a.style.insert(CharacterStyle::inverse);
                    break;
                case 8:
                    a.style.insert(CharacterStyle::invisible);
                    break;
                case 9:
                    a.style.insert(CharacterStyle::crossedOut);
                    break;
                case 21:
                    a.style.insert(CharacterStyle::underline);
                    a.underlineStyle = UnderlineStyle::double_;
                    break;
                case 22:
                    // Bold and dim have separate codes to turn them on but share this one to turn
                    // them off.
                    a.style.remove(CharacterStyle::bold);
                    a.style.remove(CharacterStyle::dim);
                    break;
                case 23:
                    a.style.remove(CharacterStyle::italic);
                    break;
                case 24:
                    a.style.remove(CharacterStyle::underline);
                    a.underlineStyle = UnderlineStyle::none;
                    break;
                case 25:
                    a.style.remove(CharacterStyle::blink);
                    break;
                case 27:
                    a.style.remove(CharacterStyle::inverse);
                    break;
                case 28:
                    a.style.remove(CharacterStyle::invisible);
                    break;
                case 29:
                    a.style.remove(CharacterStyle::crossedOut);
                    break;
                case 30:
                case 31:
                case 32:
                case 33:
                case 34:
                case 35:
                case 36:
                case 37:
                    a.fg = CellColor::ansi256(static_cast<std::uint8_t>(code - 30));
                    break;
                case 39:
                    a.fg = CellColor::defaultColor();
                    break;
                case 40:
                case 41:
                case 42:
                case 43:
                case 44:
                case 45:
                case 46:
                case 47:
                    a.bg = CellColor::ansi256(static_cast<std::uint8_t>(code - 40));
                    break;
                case 49:
                    a.bg = CellColor::defaultColor();
                    break;
                case 59:
                    // Clears the optional, so the underline has no colour of its own until another
                    // 58 sets one.
                    a.underlineColor.reset();
                    break;
                case 90:
                case 91:
                case 92:
                case 93:
                case 94:
                case 95:
                case 96:
                case 97:
                    // The bright colours follow the eight basic ones in the palette: 91 becomes 91
                    // - 90 + 8 = 9, where 31 gives 1.
                    a.fg = CellColor::ansi256(static_cast<std::uint8_t>(code - 90 + 8));
                    break;
                case 100:
                case 101:
                case 102:
                case 103:
                case 104:
                case 105:
                case 106:
                case 107:
                    a.bg = CellColor::ansi256(static_cast<std::uint8_t>(code - 100 + 8));
                    break;
                case 38:
                case 48:
                case 58: {
                    const ExtendedColor extended =
                        parseExtendedColor(i + 1, p.isFollowedByColon(i));
                    // The position advances whether or not a colour was found; without one, the
                    // attribute keeps the colour it had.
                    next = extended.next;
                    if (extended.color) {
                        if (code == 38) a.fg = *extended.color;
                        if (code == 48) a.bg = *extended.color;
                        if (code == 58) a.underlineColor = *extended.color;
                    }
                    break;
                }
                default:
                    // An unknown code is skipped and the rest still applies: 1;200;31 logs 200 and
                    // sets both bold and palette colour 1. The flag is tested first so that no
                    // text is built when logging is off.
                    if (!silentLog) {
                        info("Unknown SGR attribute: " + std::to_string(code) + " " +
                             parametersText(p));
                    }
                    break;
            }
            i = next;
        }
    }

    // Compared once after the whole walk, so a sequence with no net effect costs no commit and any
    // other costs exactly one, however many codes it holds.
    if (a == curAttr_) return;
    setCurrentAttribute(a);
}

}  // namespace tervix
