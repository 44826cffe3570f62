// SGR (CSI Pm m): the walk over the parameters, the extended colours in their
// colon and semicolon forms, and the commit that keeps the arena code and the
// background-colour-erase cells in step with the current attribute.
//
// Output of colour-heavy programs is mostly SGR, so the walk edits the packed
// form of the attribute (two words) and allocates nothing; an unchanged
// attribute costs one compare, a repeated one a style-cache hit.
#include <algorithm>
#include <bit>
#include <optional>
#include <string>

#include "tervix/core/parser/diagnostic_text.h"
#include "tervix/core/storage/pen.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {
namespace {

using CellColor = Attribute::Color;

constexpr std::uint64_t bits(CellColor color) {
    return Pen::colorBits(color);
}

constexpr std::uint64_t bit(CharacterStyle s) {
    return s.rawValue;
}

constexpr std::uint8_t component(int value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// Colours by arithmetic on their bits, which GCC does not see through when
// they are built as objects and converted.
constexpr std::uint64_t kAnsiBase = bits(CellColor::ansi256(0));
constexpr std::uint64_t kAnsiStep = bits(CellColor::ansi256(1)) - kAnsiBase;
constexpr std::uint64_t kTrueBase = bits(CellColor::trueColor(0, 0, 0));
constexpr std::uint64_t kRedStep = bits(CellColor::trueColor(1, 0, 0)) - kTrueBase;
constexpr std::uint64_t kGreenStep = bits(CellColor::trueColor(0, 1, 0)) - kTrueBase;
constexpr std::uint64_t kBlueStep = bits(CellColor::trueColor(0, 0, 1)) - kTrueBase;
static_assert(kAnsiBase + 255 * kAnsiStep == bits(CellColor::ansi256(255)));
static_assert(kTrueBase + 255 * (kRedStep + kGreenStep + kBlueStep) ==
              bits(CellColor::trueColor(255, 255, 255)));

constexpr std::uint64_t ansiColor(int index) {
    return kAnsiBase + component(index) * kAnsiStep;
}

constexpr std::uint64_t trueColor(int red, int green, int blue) {
    return kTrueBase + component(red) * kRedStep + component(green) * kGreenStep +
           component(blue) * kBlueStep;
}

// Underline on, in the given style.
constexpr std::uint64_t underlined(std::uint64_t rest, UnderlineStyle style) {
    return (rest & ~Pen::kUnderlineStyleBits) | bit(CharacterStyle::underline) |
           std::uint64_t{static_cast<std::uint8_t>(style)} << Pen::kUnderlineStyleShift;
}

constexpr std::uint64_t withoutUnderline(std::uint64_t rest) {
    return rest & ~(Pen::kUnderlineStyleBits | bit(CharacterStyle::underline));
}

// Where the extended colour after 38, 48 or 58 ends, and what it names.
struct ExtendedColor {
    std::uint64_t color = 0;
    bool present = false;
    int next = 0;  // the index the walk resumes at
};

// k is the index after the 38, 48 or 58; usesColon says the code itself was
// followed by a colon (38:5:n, 38:2::r:g:b).
ExtendedColor extendedColor(const int* v, int n, std::uint64_t colons, int k, bool usesColon) {
    if (k >= n) return {0, false, k};
    if (usesColon) {
        // The group is everything joined to parameter k by colons, and it is
        // consumed whole whatever it names.
        int last = k;
        while (last + 1 < n && last < 64 && ((colons >> last) & 1) != 0)
            ++last;
        const int values = last - k + 1;
        if (v[k] == 5 && values >= 2) return {ansiColor(v[k + 1]), true, last + 1};
        // 2:colour-space:r:g:b; the colour-space id is not used.
        if (v[k] == 2 && values >= 5)
            return {trueColor(v[k + 2], v[k + 3], v[k + 4]), true, last + 1};
        if (v[k] == 2 && values == 4)
            return {trueColor(v[k + 1], v[k + 2], v[k + 3]), true, last + 1};
        return {0, false, last + 1};
    }
    if (v[k] == 5) {
        if (k + 1 < n) return {ansiColor(v[k + 1]), true, k + 2};
        return {0, false, k + 1};
    }
    if (v[k] == 2 && k + 3 < n) return {trueColor(v[k + 1], v[k + 2], v[k + 3]), true, k + 4};
    // A short true colour consumes only its selector: the numbers after it
    // are read as SGR codes of their own.
    return {0, false, k + 1};
}

// A slot of the style cache for a packed attribute.
std::size_t styleCacheSlot(std::uint64_t colors, std::uint64_t rest, std::size_t slots) {
    const std::uint64_t key = colors ^ rest * 0xFF51AFD7ED558CCDull;
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 59) % slots;
}

}  // namespace

void Terminal::setCurrentPen(Pen pen) {
    // A recent attribute on the same background, as colour-heavy output
    // switches among a few: the cache gives the index, the erase cells stay.
    const StyleCacheEntry& entry =
        styleCache_[styleCacheSlot(pen.colors, pen.rest, styleCache_.size())];
    if (entry.used && entry.pen == pen &&
        ((pen.colors ^ curPen_.colors) >> Pen::kBackgroundShift) == 0) {
        curPen_ = pen;
        curStyleID_ = entry.styleID;
        return;
    }
    setCurrentPenSlow(pen);
}

void Terminal::logUnknownSgrsAndCommit(std::uint64_t positions, const CsiParameters& p, Pen pen) {
    for (; positions != 0; positions &= positions - 1) {
        const int code = p[std::countr_zero(positions)];
        info("Unknown SGR attribute: " + std::to_string(code) + " " + parametersText(p));
    }
    commitPen(pen);
}

void Terminal::cmdCsiM(const CsiParameters& p, std::span<const std::uint8_t> collect) {
    // CSI > Ps ; Ps m and friends set key-modifier options, not attributes.
    if (!collect.empty()) return;
    cmdCharAttributes(p);
}

void Terminal::cmdCharAttributes(const CsiParameters& p) {
    // Few values live through the walk, which keeps it out of the stack: the
    // position as a pointer, the colours in one word, and the parameters'
    // base and colon mask read from p where a code needs them.
    const int* const end = p.end();
    const auto position = [&](const int* at) { return static_cast<int>(at - p.begin()); };
    constexpr std::uint64_t kForeground = Pen::kColorMask;
    const auto withForeground = [](std::uint64_t colors, std::uint64_t color) {
        return (colors & ~kForeground) | color;
    };
    const auto withBackground = [](std::uint64_t colors, std::uint64_t color) {
        return (colors & kForeground) | color << Pen::kBackgroundShift;
    };

    std::uint64_t colors = curPen_.colors;
    std::uint64_t rest = curPen_.rest;
    // Positions of codes nothing knows, logged after the walk.
    std::uint64_t unknown = 0;
    for (const int* at = p.begin(); at < end; ++at) {
        const int code = *at;
        switch (code) {
            case 0:
                colors = Pen().colors;
                rest = 0;
                break;
            case 1:
                rest |= bit(CharacterStyle::bold);
                break;
            case 2:
                rest |= bit(CharacterStyle::dim);
                break;
            case 3:
                rest |= bit(CharacterStyle::italic);
                break;
            case 4:
                if (p.isFollowedByColon(position(at)) && at + 1 < end) {
                    switch (*++at) {
                        case 0:
                            rest = withoutUnderline(rest);
                            break;
                        case 2:
                            rest = underlined(rest, UnderlineStyle::double_);
                            break;
                        case 3:
                            rest = underlined(rest, UnderlineStyle::curly);
                            break;
                        case 4:
                            rest = underlined(rest, UnderlineStyle::dotted);
                            break;
                        case 5:
                            rest = underlined(rest, UnderlineStyle::dashed);
                            break;
                        default:
                            rest = underlined(rest, UnderlineStyle::single);
                            break;
                    }
                } else {
                    rest = underlined(rest, UnderlineStyle::single);
                }
                break;
            case 5:
                rest |= bit(CharacterStyle::blink);
                break;
            case 7:
                rest |= bit(CharacterStyle::inverse);
                break;
            case 8:
                rest |= bit(CharacterStyle::invisible);
                break;
            case 9:
                rest |= bit(CharacterStyle::crossedOut);
                break;
            case 21:
                rest = underlined(rest, UnderlineStyle::double_);
                break;
            case 22:
                rest &= ~(bit(CharacterStyle::bold) | bit(CharacterStyle::dim));
                break;
            case 23:
                rest &= ~bit(CharacterStyle::italic);
                break;
            case 24:
                rest = withoutUnderline(rest);
                break;
            case 25:
                rest &= ~bit(CharacterStyle::blink);
                break;
            case 27:
                rest &= ~bit(CharacterStyle::inverse);
                break;
            case 28:
                rest &= ~bit(CharacterStyle::invisible);
                break;
            case 29:
                rest &= ~bit(CharacterStyle::crossedOut);
                break;
            case 30:
            case 31:
            case 32:
            case 33:
            case 34:
            case 35:
            case 36:
            case 37:
                colors = withForeground(colors, ansiColor(code - 30));
                break;
            case 39:
                colors = withForeground(colors, Pen::kDefaultColor);
                break;
            case 40:
            case 41:
            case 42:
            case 43:
            case 44:
            case 45:
            case 46:
            case 47:
                colors = withBackground(colors, ansiColor(code - 40));
                break;
            case 49:
                colors = withBackground(colors, Pen::kDefaultColor);
                break;
            case 59:
                rest &= ~Pen::kUnderlineColorBits;
                break;
            case 90:
            case 91:
            case 92:
            case 93:
            case 94:
            case 95:
            case 96:
            case 97:
                colors = withForeground(colors, ansiColor(code - 90 + 8));
                break;
            case 100:
            case 101:
            case 102:
            case 103:
            case 104:
            case 105:
            case 106:
            case 107:
                colors = withBackground(colors, ansiColor(code - 100 + 8));
                break;
            case 38:
            case 48:
            case 58: {
                const int i = position(at);
                const ExtendedColor extended = extendedColor(
                    p.begin(), position(end), p.colonMask(), i + 1, p.isFollowedByColon(i));
                // The loop steps past the last one consumed.
                at = p.begin() + extended.next - 1;
                if (extended.present) {
                    if (code == 38) colors = withForeground(colors, extended.color);
                    if (code == 48) colors = withBackground(colors, extended.color);
                    if (code == 58) {
                        rest = (rest & ~Pen::kUnderlineColorBits) |
                               extended.color << Pen::kUnderlineColorShift |
                               Pen::kHasUnderlineColor;
                    }
                }
                break;
            }
            default:
                if (position(at) < 64) unknown |= std::uint64_t{1} << position(at);
                break;
        }
    }

    Pen pen;
    pen.colors = colors;
    pen.rest = rest;
    // Either way a tail call: no value lives across a call.
    if (unknown != 0 && !silentLog_) [[unlikely]]
        return logUnknownSgrsAndCommit(unknown, p, pen);
    commitPen(pen);
}

void Terminal::commitPen(Pen pen) {
    if (pen == curPen_) return;
    setCurrentPen(pen);
}

std::optional<std::uint16_t> Terminal::internPenCached(Pen pen) {
    StyleCacheEntry& entry = styleCache_[styleCacheSlot(pen.colors, pen.rest, styleCache_.size())];
    if (entry.used && entry.pen == pen) return entry.styleID;
    const auto id = internAttributeCompacting(pen.unpack());
    // Compaction inside the intern emptied the cache; the index it gave
    // belongs to the new arena, so it may go in now.
    if (id) entry = {pen, *id, true};
    return id;
}

void Terminal::setCurrentAttribute(const Attribute& attribute) {
    setCurrentPen(Pen::pack(attribute));
}

void Terminal::setCurrentPenSlow(Pen pen) {
    const std::uint64_t oldBackground = curPen_.background();
    const auto id = internPenCached(pen);
    if (!id) pen = Pen();
    curPen_ = pen;
    curStyleID_ = id.value_or(0);
    if (oldBackground == pen.background()) return;
    Pen erase;
    erase.colors = (pen.colors & ~Pen::kColorMask) | Pen::kDefaultColor;
    erase.unpackInto(currentEraseAttribute_);
    eraseSpaceCellPending_ = false;
    if (erase != pen) {
        // A palette or RGB background alone needs no record for its blank.
        const PackedCell blank = cellArena_->blankCell(currentEraseAttribute_);
        if (blank.tag() >= PackedCell::tagPaletteBlank) {
            currentEraseBlankCell_ = blank;
            eraseSpaceCellPending_ = true;
            return;
        }
    }
    const std::uint16_t eraseID = erase == pen ? curStyleID_ : internPenCached(erase).value_or(0);
    currentEraseBlankCell_ = PackedCell(std::uint64_t{eraseID} << PackedCell::attributeShift);
    currentEraseSpaceCell_ = PackedCell(currentEraseBlankCell_.rawValue |
                                        (std::uint64_t{' '} << PackedCell::contentShift));
}

PackedCell Terminal::eraseSpaceCell() {
    if (eraseSpaceCellPending_) {
        eraseSpaceCellPending_ = false;
        const std::uint16_t id = internPenCached(Pen::pack(currentEraseAttribute_)).value_or(0);
        currentEraseSpaceCell_ = PackedCell((std::uint64_t{id} << PackedCell::attributeShift) |
                                            (std::uint64_t{' '} << PackedCell::contentShift));
    }
    return currentEraseSpaceCell_;
}

}  // namespace tervix
