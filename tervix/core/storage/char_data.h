// The unpacked value of one cell, as the parser, selection and text
// extraction work with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tervix/core/storage/attribute.h"
#include "tervix/core/storage/semantic_content.h"
#include "tervix/core/storage/tiny_atom.h"

namespace tervix {

struct CharData {
    std::int32_t code = 0;  // the scalar, or the first scalar of a cluster; 0 = no character
    // All scalars of a cluster of two or more.
    std::optional<std::vector<std::uint32_t>> graphemeScalarValues;
    std::int8_t width = 1;  // 1 narrow, 2 wide leading half, 0 trailing half
    TinyAtom payload;
    std::uint8_t semanticContentCode = 0;
    std::uint8_t widthStateCode = 0;  // 0 narrow, 1 wide leading half, 2 trailing half
    bool isProtected = false;
    Attribute attribute;

    // The null cell: no character, narrow, default attribute. Packs to 0.
    CharData() = default;
    CharData(const Attribute& attr, std::int32_t codeValue, std::int8_t size);

    static const CharData Null;

    // Width 0 is a trailing half (2), width 2 a wide leading half (1), any
    // other width narrow (0).
    static constexpr std::uint8_t widthStateForWidth(int size) {
        return size == 0 ? 2 : (size == 2 ? 1 : 0);
    }

    void setValue(std::int32_t codeValue, std::int32_t size);
    // A character is given as its Unicode scalars.
    void setCharacter(std::u32string_view character, std::int32_t size);

    // UTF-8 text of the cell: every scalar of a cluster (a single space when
    // any is invalid), or the code (0 gives U+0000, an invalid one a space).
    std::string getText() const;
    // The cell's character as scalars; a space when the text is empty.
    std::u32string getCharacter() const;

    bool isSimpleRune() const { return !graphemeScalarValues.has_value(); }
    SemanticContent semanticContent() const {
        return SemanticContent::fromCode(semanticContentCode);
    }

    bool hasPayload() const { return payload.code != 0; }
    std::optional<std::string> getPayload() const { return payload.target(); }
    void setPayload(TinyAtom atom) { payload = atom; }
    void setProtected(bool value) { isProtected = value; }

    // "CharData: " + code in decimal + " " + the character ("?" when invalid).
    std::string debugDescription() const;

    friend bool operator==(const CharData&, const CharData&) = default;
};

inline const CharData CharData::Null{};

}  // namespace tervix
