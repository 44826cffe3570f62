/*
 * Fills a cell from one code or a run of scalars and turns it back into text. The setters keep the
 * code, cluster, width and width state in step. Validity is checked only on reading, so a bad code
 * is stored as given.
 */
#include "tervix/core/storage/char_data.h"

#include <algorithm>
#include <limits>

#include "tervix/core/unicode/unicode_scalar.h"

namespace tervix {
namespace {

// Saturates because a bare cast would wrap: 258 would become 2, a wide cell, but gives 127 here.
std::int8_t clampWidth(std::int32_t size) {
    return static_cast<std::int8_t>(std::clamp<std::int32_t>(
        size, std::numeric_limits<std::int8_t>::min(), std::numeric_limits<std::int8_t>::max()));
}

bool isValidCode(std::int32_t code) {
    return code >= 0 && isValidScalar(static_cast<std::uint32_t>(code));
}

}  // namespace

CharData::CharData(const Attribute& attr, std::int32_t codeValue, std::int8_t size)
    : code(codeValue), width(size), widthStateCode(widthStateForWidth(size)), attribute(attr) {}

void CharData::setValue(std::int32_t codeValue, std::int32_t size) {
    code = codeValue;
    // The getters look at the cluster before the code, so one left behind would hide the new
    // value.
    graphemeScalarValues.reset();
    width = clampWidth(size);
    // The unclamped size gives the same state as width, since clamping leaves 0 and 2 alone and
    // turns no other size into them.
    widthStateCode = widthStateForWidth(size);
}

void CharData::setCharacter(std::u32string_view character, std::int32_t size) {
    code = character.empty() ? 0 : static_cast<std::int32_t>(character.front());
    // A lone scalar lives in code only, which keeps isSimpleRune true.
    if (character.size() >= 2) {
        graphemeScalarValues.emplace(character.begin(), character.end());
    } else {
        graphemeScalarValues.reset();
    }
    width = clampWidth(size);
    widthStateCode = widthStateForWidth(size);
}

std::string CharData::getText() const {
    std::string out;
    if (graphemeScalarValues) {
        const auto& scalars = *graphemeScalarValues;
        if (!std::all_of(scalars.begin(), scalars.end(), isValidScalar)) return " ";
        for (const auto scalar : scalars)
            appendUtf8(out, scalar);
        return out;
    }
    if (!isValidCode(code)) return " ";
    appendUtf8(out, static_cast<std::uint32_t>(code));
    return out;
}

std::u32string CharData::getCharacter() const {
    // A cell holds one character, so its first character is all of its text.
    if (graphemeScalarValues) {
        const auto& scalars = *graphemeScalarValues;
        // all_of accepts an empty vector, hence the separate test.
        if (scalars.empty() || !std::all_of(scalars.begin(), scalars.end(), isValidScalar)) {
            return U" ";
        }
        return std::u32string(scalars.begin(), scalars.end());
    }
    if (!isValidCode(code)) return U" ";
    return std::u32string(1, static_cast<char32_t>(code));
}

std::string CharData::debugDescription() const {
    std::string out = "CharData: " + std::to_string(code) + " ";
    // A cluster shows only its first scalar.
    if (isValidCode(code)) {
        appendUtf8(out, static_cast<std::uint32_t>(code));
    } else {
        out += '?';
    }
    return out;
}

}  // namespace tervix
