// A set of named bit flags over an unsigned raw value, for the option sets
// of the terminal's configuration (kitty media and clipboard permissions).
#pragma once

#include <concepts>
#include <initializer_list>

namespace tervix {

// `Derived` names its members as static constants of its own type, so set
// operations on it return `Derived`. Every bit of a raw value is kept, named
// or not: a host may store and hand back raw values it got from elsewhere.
template <typename Derived, std::unsigned_integral Raw>
struct OptionSet {
    using RawValue = Raw;

    Raw rawValue = 0;

    constexpr OptionSet() = default;
    constexpr explicit OptionSet(Raw raw) : rawValue(raw) {}
    constexpr OptionSet(std::initializer_list<Derived> members) {
        for (const Derived& member : members)
            rawValue = static_cast<Raw>(rawValue | member.rawValue);
    }

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(Derived member) const {
        return (rawValue & member.rawValue) == member.rawValue;
    }
    constexpr bool isSubset(Derived other) const { return (rawValue & ~other.rawValue) == 0; }
    constexpr bool isSuperset(Derived other) const { return other.isSubset(self()); }
    constexpr bool isDisjoint(Derived other) const { return (rawValue & other.rawValue) == 0; }

    constexpr Derived unionWith(Derived other) const {
        return make(static_cast<Raw>(rawValue | other.rawValue));
    }
    constexpr Derived intersection(Derived other) const {
        return make(static_cast<Raw>(rawValue & other.rawValue));
    }
    constexpr Derived symmetricDifference(Derived other) const {
        return make(static_cast<Raw>(rawValue ^ other.rawValue));
    }
    constexpr Derived subtracting(Derived other) const {
        return make(static_cast<Raw>(rawValue & ~other.rawValue));
    }

    constexpr void insert(Derived member) {
        rawValue = static_cast<Raw>(rawValue | member.rawValue);
    }
    constexpr void remove(Derived member) {
        rawValue = static_cast<Raw>(rawValue & ~member.rawValue);
    }

    friend constexpr Derived operator|(Derived a, Derived b) { return a.unionWith(b); }
    friend constexpr Derived operator&(Derived a, Derived b) { return a.intersection(b); }
    friend constexpr Derived operator^(Derived a, Derived b) { return a.symmetricDifference(b); }
    friend constexpr Derived operator-(Derived a, Derived b) { return a.subtracting(b); }
    friend constexpr bool operator==(const Derived& a, const Derived& b) {
        return a.rawValue == b.rawValue;
    }

  private:
    static constexpr Derived make(Raw raw) {
        Derived result;
        result.rawValue = raw;
        return result;
    }
    constexpr Derived self() const { return make(rawValue); }
};

}  // namespace tervix
