/*
 * Turns a designator byte into the translation table that the print path applies. The tables are
 * compile-time constants, a map built on first use points at them by designator, and a lookup goes
 * through that map, turning unknown designators and empty tables into null. The pointers handed
 * out stay valid for the whole run because the tables have static storage and are never copied.
 */
#include "tervix/core/buffer/char_sets.h"

namespace tervix {

namespace {

// Covers 0x60 to 0x7E without a gap, so lowercase letters become line-drawing pieces: "lqk" prints
// a top left corner, a horizontal line and a top right corner. Uppercase letters and digits have
// no entry and print unchanged.
constexpr CharSet kDecSpecialGraphics{
    {0x60, U'\u25C6'}, {0x61, U'\u2592'}, {0x62, U'\u2409'}, {0x63, U'\u240C'}, {0x64, U'\u240D'},
    {0x65, U'\u240A'}, {0x66, U'\u00B0'}, {0x67, U'\u00B1'}, {0x68, U'\u2424'}, {0x69, U'\u240B'},
    {0x6A, U'\u2518'}, {0x6B, U'\u2510'}, {0x6C, U'\u250C'}, {0x6D, U'\u2514'}, {0x6E, U'\u253C'},
    {0x6F, U'\u23BA'}, {0x70, U'\u23BB'}, {0x71, U'\u2500'}, {0x72, U'\u23BC'}, {0x73, U'\u23BD'},
    {0x74, U'\u251C'}, {0x75, U'\u2524'}, {0x76, U'\u2534'}, {0x77, U'\u252C'}, {0x78, U'\u2502'},
    {0x79, U'\u2264'}, {0x7A, U'\u2265'}, {0x7B, U'\u03C0'}, {0x7C, U'\u2260'}, {0x7D, U'\u00A3'},
    {0x7E, U'\u00B7'},
};

constexpr CharSet kUnitedKingdom{{0x23, U'\u00A3'}};

// Kept as an empty table so that 'B' is a known key in the map although it translates nothing.
constexpr CharSet kUnitedStates{};

constexpr CharSet kDutch{
    {0x23, U'\u00A3'}, {0x40, U'\u00BE'}, {0x5B, U'\u0133'}, {0x5C, U'\u00BD'}, {0x5D, U'|'},
    {0x7B, U'\u00A8'}, {0x7C, U'f'},      {0x7D, U'\u00BC'}, {0x7E, U'\u00B4'},
};

constexpr CharSet kFinnish{
    {0x5B, U'\u00C4'}, {0x5C, U'\u00D6'}, {0x5D, U'\u00C5'}, {0x5E, U'\u00DC'}, {0x60, U'\u00E9'},
    {0x7B, U'\u00E4'}, {0x7C, U'\u00F6'}, {0x7D, U'\u00E5'}, {0x7E, U'\u00FC'},
};

constexpr CharSet kFrench{
    {0x23, U'\u00A3'}, {0x40, U'\u00E0'}, {0x5B, U'\u00B0'}, {0x5C, U'\u00E7'}, {0x5D, U'\u00A7'},
    {0x7B, U'\u00E9'}, {0x7C, U'\u00F9'}, {0x7D, U'\u00E8'}, {0x7E, U'\u00A8'},
};

// Unlike the French table it has no entry for 0x23, so '#' still prints as itself.
constexpr CharSet kFrenchCanadian{
    {0x40, U'\u00E0'}, {0x5B, U'\u00E2'}, {0x5C, U'\u00E7'}, {0x5D, U'\u00EA'}, {0x5E, U'\u00EE'},
    {0x60, U'\u00F4'}, {0x7B, U'\u00E9'}, {0x7C, U'\u00F9'}, {0x7D, U'\u00E8'}, {0x7E, U'\u00FB'},
};

constexpr CharSet kGerman{
    {0x40, U'\u00A7'}, {0x5B, U'\u00C4'}, {0x5C, U'\u00D6'}, {0x5D, U'\u00DC'},
    {0x7B, U'\u00E4'}, {0x7C, U'\u00F6'}, {0x7D, U'\u00FC'}, {0x7E, U'\u00DF'},
};

constexpr CharSet kItalian{
    {0x23, U'\u00A3'}, {0x40, U'\u00A7'}, {0x5B, U'\u00B0'}, {0x5C, U'\u00E7'}, {0x5D, U'\u00E9'},
    {0x60, U'\u00F9'}, {0x7B, U'\u00E0'}, {0x7C, U'\u00F2'}, {0x7D, U'\u00E8'}, {0x7E, U'\u00EC'},
};

constexpr CharSet kNorwegianDanish{
    {0x40, U'\u00C4'}, {0x5B, U'\u00C6'}, {0x5C, U'\u00D8'}, {0x5D, U'\u00C5'}, {0x5E, U'\u00DC'},
    {0x60, U'\u00E4'}, {0x7B, U'\u00E6'}, {0x7C, U'\u00F8'}, {0x7D, U'\u00E5'}, {0x7E, U'\u00FC'},
};

constexpr CharSet kSpanish{
    {0x23, U'\u00A3'}, {0x40, U'\u00A7'}, {0x5B, U'\u00A1'}, {0x5C, U'\u00D1'},
    {0x5D, U'\u00BF'}, {0x7B, U'\u00B0'}, {0x7C, U'\u00F1'}, {0x7D, U'\u00E7'},
};

// The Finnish table plus one entry, 0x40, so the two cannot share an object.
constexpr CharSet kSwedish{
    {0x40, U'\u00C9'}, {0x5B, U'\u00C4'}, {0x5C, U'\u00D6'}, {0x5D, U'\u00C5'}, {0x5E, U'\u00DC'},
    {0x60, U'\u00E9'}, {0x7B, U'\u00E4'}, {0x7C, U'\u00F6'}, {0x7D, U'\u00E5'}, {0x7E, U'\u00FC'},
};

// The only table here that replaces the underscore, 0x5F.
constexpr CharSet kSwiss{
    {0x23, U'\u00F9'}, {0x40, U'\u00E0'}, {0x5B, U'\u00E9'}, {0x5C, U'\u00E7'},
    {0x5D, U'\u00EA'}, {0x5E, U'\u00EE'}, {0x5F, U'\u00E8'}, {0x60, U'\u00F4'},
    {0x7B, U'\u00E4'}, {0x7C, U'\u00F6'}, {0x7D, U'\u00FC'}, {0x7E, U'\u00FB'},
};

// A table can be designated only if it has a key here. Two keys for one set hold the same address,
// so comparing pointers treats them as the same set.
std::map<std::uint8_t, const CharSet*> initAll() {
    return {
        {'0', &kDecSpecialGraphics},
        {'2', &kDecSpecialGraphics},
        {'A', &kUnitedKingdom},
        {'B', &kUnitedStates},
        {'4', &kDutch},
        {'5', &kFinnish},
        {'C', &kFinnish},
        {'R', &kFrench},
        {'Q', &kFrenchCanadian},
        {'K', &kGerman},
        {'Y', &kItalian},
        {'6', &kNorwegianDanish},
        {'E', &kNorwegianDanish},
        {'Z', &kSpanish},
        {'7', &kSwedish},
        {'H', &kSwedish},
        {'=', &kSwiss},
    };
}

}  // namespace

const std::map<std::uint8_t, const CharSet*>& CharSets::all() {
    // Initialization of a local static runs once even if several threads make the first call, and
    // the map is const afterwards.
    static const std::map<std::uint8_t, const CharSet*> tables = initAll();
    return tables;
}

const CharSet* CharSets::forDesignation(std::uint8_t designator) {
    const auto& tables = all();
    const auto found = tables.find(designator);
    // The end test must come first, since an iterator at the end has no table to ask. 'B' passes
    // it and is then caught by the empty test.
    if (found == tables.end() || found->second->empty()) return nullptr;
    return found->second;
}

}  // namespace tervix
