// Decoding plain C++ values from JSON values, with the serde-style failure
// texts of errors.h.
//
//   std::string        "a string"          bool           "a boolean"
//   uint8_t..uint64_t  "u8".."u64"         int8_t..int64_t "i8".."i64"
//   double / float     "f64" / "f32" (integers convert)
//   std::vector<T>     "a sequence", then each element as T
//   std::map<std::string, T>   "a map", then each value as T (a repeated key:
//                      the last value wins)
//   std::optional<T>   null is nullopt, anything else is read as T
//   json::Value        anything; json::Object "a map"; json::Array "a sequence"
//
// An integer of the wrong range is "invalid value: integer `-1`, expected
// u16"; a number with a fraction or exponent is a floating point, so 1.0 for a
// u64 is "invalid type: floating point `1.0`, expected u64".
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/json/errors.h"
#include "support/json/value.h"
#include "support/result.h"

namespace json {

Result<void> decode(const Value& v, std::string& out, NullWord w = NullWord::Null);
Result<void> decode(const Value& v, bool& out, NullWord w = NullWord::Null);
Result<void> decode(const Value& v, double& out, NullWord w = NullWord::Null);
Result<void> decode(const Value& v, float& out, NullWord w = NullWord::Null);
Result<void> decode(const Value& v, Value& out, NullWord w = NullWord::Null);
Result<void> decode(const Value& v, Object& out, NullWord w = NullWord::Null);
Result<void> decode(const Value& v, Array& out, NullWord w = NullWord::Null);

namespace detail {
// Range-checks an integer value into [min, max]; `name` is "u16", "i32", ….
Result<void> decode_integer(const Value& v, std::int64_t min, std::uint64_t max,
                            std::string_view name, NullWord w, std::uint64_t& as_unsigned,
                            std::int64_t& as_signed);
template <typename T>
constexpr std::string_view integer_name() {
    constexpr bool s = std::is_signed_v<T>;
    switch (sizeof(T)) {
        case 1:
            return s ? "i8" : "u8";
        case 2:
            return s ? "i16" : "u16";
        case 4:
            return s ? "i32" : "u32";
        default:
            return s ? "i64" : "u64";
    }
}
}  // namespace detail

template <std::integral T>
requires(!std::same_as<T, bool>) Result<void> decode(const Value& v, T& out,
                                                     NullWord w = NullWord::Null) {
    std::uint64_t u = 0;
    std::int64_t s = 0;
    ORVANE_TRY(detail::decode_integer(v, static_cast<std::int64_t>(std::numeric_limits<T>::min()),
                                      static_cast<std::uint64_t>(std::numeric_limits<T>::max()),
                                      detail::integer_name<T>(), w, u, s));
    out = v.is_u64() ? static_cast<T>(u) : static_cast<T>(s);
    return {};
}

template <typename T>
Result<void> decode(const Value& v, std::optional<T>& out, NullWord w = NullWord::Null);
template <typename T>
Result<void> decode(const Value& v, std::vector<T>& out, NullWord w = NullWord::Null);
template <typename T>
Result<void> decode(const Value& v, std::map<std::string, T>& out, NullWord w = NullWord::Null);

template <typename T>
Result<void> decode(const Value& v, std::optional<T>& out, NullWord w) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    T item{};
    ORVANE_TRY(decode(v, item, w));
    out = std::move(item);
    return {};
}

template <typename T>
Result<void> decode(const Value& v, std::vector<T>& out, NullWord w) {
    if (!v.is_array()) return invalid_type(v, "a sequence", w);
    std::vector<T> items;
    items.reserve(v.as_array().size());
    for (const Value& element : v.as_array()) {
        T item{};
        ORVANE_TRY(decode(element, item, w));
        items.push_back(std::move(item));
    }
    out = std::move(items);
    return {};
}

template <typename T>
Result<void> decode(const Value& v, std::map<std::string, T>& out, NullWord w) {
    if (!v.is_object()) return invalid_type(v, "a map", w);
    std::map<std::string, T> items;
    for (const Member& m : v.as_object()) {
        T item{};
        ORVANE_TRY(decode(m.value, item, w));
        items.insert_or_assign(m.key, std::move(item));
    }
    out = std::move(items);
    return {};
}

// `json::read<std::uint16_t>(v)`: the value decoded as T.
template <typename T>
Result<T> read(const Value& v, NullWord w = NullWord::Null) {
    T out{};
    ORVANE_TRY(decode(v, out, w));
    return out;
}

// Adapters that turn a record reader `Result<T>(const Value&)` into a reader
// of a sequence of such records, or of a map of them (string keys; a repeated
// key: the last value wins).
// The record type a reader `Result<T>(const Value&)` yields.
template <typename F>
using reader_result_t =
    std::remove_cvref_t<decltype(std::declval<F&>()(std::declval<const Value&>()).value())>;

template <typename F>
auto vector_of(F read_item) {
    using T = reader_result_t<F>;
    return [read_item](const Value& v) -> Result<std::vector<T>> {
        if (!v.is_array()) return invalid_type(v, "a sequence");
        std::vector<T> items;
        items.reserve(v.as_array().size());
        for (const Value& element : v.as_array()) {
            auto item = read_item(element);
            if (!item.ok()) return item.error();
            items.push_back(std::move(item).value());
        }
        return items;
    };
}

template <typename F>
auto map_of(F read_item) {
    using T = reader_result_t<F>;
    return [read_item](const Value& v) -> Result<std::map<std::string, T>> {
        if (!v.is_object()) return invalid_type(v, "a map");
        std::map<std::string, T> items;
        for (const Member& m : v.as_object()) {
            auto item = read_item(m.value);
            if (!item.ok()) return item.error();
            items.insert_or_assign(m.key, std::move(item).value());
        }
        return items;
    };
}

// The names of an enum-like string value, in their fixed order (the order of
// the "unknown variant" message). Callable as a reader, so it can be given to
// StructReader members directly:
//   static const json::Variants<Axis> kAxis{{"horizontal", Axis::Horizontal},
//                                           {"vertical", Axis::Vertical}};
//   r.required("axis", split.axis, kAxis);
//   json::Value written = kAxis.name(split.axis);
// A value that is not a string is "invalid type: <found>, expected
// <expected>" (by default "variant identifier").
template <typename E>
class Variants {
  public:
    Variants(std::initializer_list<std::pair<std::string_view, E>> list,
             std::string_view expected = "variant identifier")
        : expected_(expected) {
        for (const auto& [name, value] : list) {
            names_.push_back(name);
            values_.push_back(value);
        }
    }

    Result<E> operator()(const Value& v) const { return read(v); }
    Result<E> read(const Value& v, NullWord w = NullWord::Null) const {
        if (!v.is_string()) return invalid_type(v, expected_, w);
        const std::string& s = v.as_string();
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (names_[i] == s) return values_[i];
        }
        return locate(unknown_variant(s, names_), v);
    }
    // The name of `value`; empty when it has none.
    std::string_view name(E value) const {
        for (std::size_t i = 0; i < values_.size(); ++i) {
            if (values_[i] == value) return names_[i];
        }
        return {};
    }
    std::span<const std::string_view> names() const { return names_; }

  private:
    std::vector<std::string_view> names_;
    std::vector<E> values_;
    std::string_view expected_;
};

// The tag member of an internally tagged record, such as "type" or "op": its
// index in `variants`. `v` not an object: "invalid type: <found>, expected
// <expected>" (for example "internally tagged enum Layout"); the tag given
// twice: "duplicate field `type`"; not a string: "invalid type: <found>,
// expected variant identifier"; another string: "unknown variant …"; absent:
// "missing field `type`". Members are visited in the order StructReader uses,
// so the first of these faults met wins. Read the variant's own members with a
// StructReader that skip()s the tag.
Result<std::size_t> read_tag(const Value& v, std::string_view tag,
                             std::span<const std::string_view> variants, std::string_view expected,
                             NullWord w = NullWord::Null);
Result<std::size_t> read_tag(const Value& v, std::string_view tag,
                             std::initializer_list<std::string_view> variants,
                             std::string_view expected, NullWord w = NullWord::Null);

}  // namespace json
