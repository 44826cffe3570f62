// The OSC 8 hyperlink applied to cells being printed. Its text is interned
// in the process-wide payload table only when a cell first needs it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "tervix/core/storage/tiny_atom.h"

namespace tervix {

struct ActiveHyperlink {
    enum class State : std::uint8_t {
        pending,      // `text` not interned yet
        resolved,     // `atom` holds the text
        unavailable,  // the payload table was full
    };

    State state = State::pending;
    std::string text;  // the program's "params;URI", kept while pending
    TinyAtom atom;

    static ActiveHyperlink pending(std::string text) {
        return {State::pending, std::move(text), {}};
    }

    friend bool operator==(const ActiveHyperlink&, const ActiveHyperlink&) = default;
};

}  // namespace tervix
