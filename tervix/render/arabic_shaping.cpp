/*
 * Chooses replacement text for cells that are drawn one at a time, so that Arabic letters still
 * look connected and paired symbols face the right way in right-to-left runs. shapeArabic walks
 * the cells in logical order, asks joiningOf how a letter connects, looks past transparent cells
 * on both sides and takes the matching form from a sorted table. mirroredText is independent of
 * shaping and handles the text of one cell. In both results an empty string means that the cell
 * keeps its own text.
 */
#include "tervix/render/arabic_shaping.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace tervix::render {

namespace {

constexpr char32_t zwnj = 0x200C;
constexpr char32_t lam = 0x0644;

char32_t firstScalar(const std::u32string& text) { return text.empty() ? U' ' : text[0]; }

// The binary search needs presentationForms sorted by letter. It stops at the first entry not
// below the letter, so the equality test is what turns a near miss into null.
const PresentationForms* formsOf(char32_t letter) {
    auto it = std::lower_bound(
        presentationForms.begin(), presentationForms.end(), letter,
        [](const PresentationForms& f, char32_t c) { return f.letter < c; });
    return it != presentationForms.end() && it->letter == letter ? &*it : nullptr;
}

// The first of the pair is the isolated ligature, the second the final one, used when the letter
// before the lam connects to it.
std::optional<std::pair<char32_t, char32_t>> lamAlef(char32_t alef) {
    switch (alef) {
        case 0x0622:
            return std::pair{char32_t{0xFEF5}, char32_t{0xFEF6}};
        case 0x0623:
            return std::pair{char32_t{0xFEF7}, char32_t{0xFEF8}};
        case 0x0625:
            return std::pair{char32_t{0xFEF9}, char32_t{0xFEFA}};
        case 0x0627:
            return std::pair{char32_t{0xFEFB}, char32_t{0xFEFC}};
        default:
            return std::nullopt;
    }
}

std::u32string marksOf(const std::u32string& text) {
    return text.size() > 1 ? text.substr(1) : std::u32string();
}

// A pair is listed in one direction only, because boxMirror compares both sides. No scalar occurs
// twice, so the order of the pairs does not matter.
constexpr std::pair<char32_t, char32_t> boxPairs[] = {
    {0x250C, 0x2510}, {0x2514, 0x2518}, {0x251C, 0x2524}, {0x250F, 0x2513}, {0x2517, 0x251B},
    {0x2523, 0x252B}, {0x2554, 0x2557}, {0x255A, 0x255D}, {0x2560, 0x2563}, {0x2570, 0x256F},
    {0x2552, 0x2555}, {0x2558, 0x255B}, {0x2553, 0x2556}, {0x2559, 0x255C}, {0x255E, 0x2561},
    {0x255F, 0x2562}, {0x2574, 0x2576}, {0x2578, 0x257A}, {0x256D, 0x256E},
};

}  // namespace

Joining joiningOf(char32_t scalar) {
    // ZWNJ is a format character, so the category test below would make it transparent and letters
    // would join across it.
    if (scalar == zwnj) return Joining::none;
    auto it = std::upper_bound(joiningRanges.begin(), joiningRanges.end(), scalar,
                               [](char32_t c, const JoiningRange& r) { return c < r.first; });
    // The only range that can hold the scalar is the one before the first range starting after it.
    // A scalar in a gap between ranges goes on to the category test.
    if (it != joiningRanges.begin()) {
        --it;
        if (scalar <= it->last) return it->joining;
    }
    const auto category = u_charType(static_cast<UChar32>(scalar));
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK ||
        category == U_FORMAT_CHAR)
        return Joining::transparent;
    return Joining::none;
}

std::vector<std::u32string> shapeArabic(std::span<const BidiParagraphCell> cells) {
    const std::size_t count = cells.size();
    std::vector<std::u32string> out(count);
    auto typeAt = [&](std::size_t i) { return joiningOf(firstScalar(cells[i].text)); };
    std::size_t n = 0;
    while (n < count) {
        const char32_t q = firstScalar(cells[n].text);
        const Joining type = joiningOf(q);
        const PresentationForms* forms = formsOf(q);
        if (type == Joining::none) {
            if (forms) out[n] = forms->isolated + marksOf(cells[n].text);
            ++n;
            continue;
        }
        if (type != Joining::right && type != Joining::dual) {
            ++n;
            continue;
        }
        bool joinsPrevious = false;
        // The test comes before the decrement, so the search starts at n - 1, includes cell 0 and
        // does not wrap the unsigned index when n is 0.
        for (std::size_t k = n; k-- > 0;) {
            if (firstScalar(cells[k].text) == zwnj) break;
            const Joining t = typeAt(k);
            if (t == Joining::transparent) continue;
            joinsPrevious = t == Joining::dual || t == Joining::left || t == Joining::causing;
            break;
        }
        // Tested before the missing-forms exit, so the ligature needs no table entry for lam. The
        // alef must be in the very next cell; skipping both cells keeps the alef's blank from
        // being overwritten.
        if (q == lam && n + 1 < count) {
            if (auto ligature = lamAlef(firstScalar(cells[n + 1].text))) {
                out[n] = (joinsPrevious ? ligature->second : ligature->first) +
                         marksOf(cells[n].text) + marksOf(cells[n + 1].text);
                out[n + 1] = U" ";
                n += 2;
                continue;
            }
        }
        if (!forms) {
            ++n;
            continue;
        }
        bool joinsNext = false;
        for (std::size_t k = n + 1; k < count; ++k) {
            if (firstScalar(cells[k].text) == zwnj) break;
            const Joining t = typeAt(k);
            if (t == Joining::transparent) continue;
            joinsNext = t == Joining::causing || t == Joining::right || t == Joining::dual;
            break;
        }
        // Three cells typed dual, dual, right become initial, medial and final. A zero medial or
        // initial marks a form the letter lacks, and the form without the onward connection
        // replaces it.
        char32_t form = forms->isolated;
        if (type == Joining::right) {
            form = joinsPrevious ? forms->final : forms->isolated;
        } else if (joinsPrevious && joinsNext) {
            form = forms->medial ? forms->medial : forms->final;
        } else if (joinsPrevious) {
            form = forms->final;
        } else if (joinsNext) {
            form = forms->initial ? forms->initial : forms->isolated;
        }
        out[n] = form + marksOf(cells[n].text);
        ++n;
    }
    return out;
}

std::optional<char32_t> bidiMirror(char32_t scalar) {
    auto it = std::lower_bound(mirrorPairs.begin(), mirrorPairs.end(), scalar,
                               [](const MirrorPair& p, char32_t c) { return p.from < c; });
    if (it != mirrorPairs.end() && it->from == scalar) return it->to;
    return std::nullopt;
}

std::optional<char32_t> boxMirror(char32_t scalar) {
    for (const auto& [a, b] : boxPairs) {
        if (a == scalar) return b;
        if (b == scalar) return a;
    }
    return std::nullopt;
}

std::u32string mirroredText(const std::u32string& text, bool boxMirroring) {
    // A character with combining marks has more than one scalar and is left unmirrored.
    if (text.size() != 1) return {};
    if (auto m = bidiMirror(text[0])) return std::u32string(1, *m);
    if (boxMirroring)
        if (auto m = boxMirror(text[0])) return std::u32string(1, *m);
    return {};
}

}  // namespace tervix::render
