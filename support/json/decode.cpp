/*
 * Turns JSON values into plain C++ types and works out which variant a tagged object names. The
 * overloads that need a certain kind test it before they write, so a failed call leaves `out` as
 * it was. decode_integer() does the range work for the integer template in decode.h, while
 * read_tag() returns an index into the caller's list. The NullWord argument changes only how a
 * null is worded in an error.
 */
#include "support/json/decode.h"

#include "support/json/error_spot.h"
#include "support/json/visit_order.h"

namespace json {

Result<void> decode(const Value& v, std::string& out, NullWord w) {
    if (!v.is_string()) return invalid_type(v, "a string", w);
    out = v.as_string();
    return {};
}

Result<void> decode(const Value& v, bool& out, NullWord w) {
    if (!v.is_bool()) return invalid_type(v, "a boolean", w);
    out = v.as_bool();
    return {};
}

Result<void> decode(const Value& v, double& out, NullWord w) {
    if (!v.is_number()) return invalid_type(v, "f64", w);
    out = v.as_double();
    return {};
}

Result<void> decode(const Value& v, float& out, NullWord w) {
    if (!v.is_number()) return invalid_type(v, "f32", w);
    // Narrowing drops digits that a float cannot hold: 16777217 becomes 16777216.
    out = static_cast<float>(v.as_double());
    return {};
}

Result<void> decode(const Value& v, Value& out, NullWord) {
    out = v;
    return {};
}

Result<void> decode(const Value& v, Object& out, NullWord w) {
    if (!v.is_object()) return invalid_type(v, "a map", w);
    out = v.as_object();
    return {};
}

Result<void> decode(const Value& v, Array& out, NullWord w) {
    if (!v.is_array()) return invalid_type(v, "a sequence", w);
    out = v.as_array();
    return {};
}

namespace detail {

// Only one of the two results is written, so the caller must choose by v.is_u64(), as the template
// in decode.h does. For a u8, min is 0 and max 255: 300 fails the unsigned test and -1 the signed
// one.
Result<void> decode_integer(const Value& v, std::int64_t min, std::uint64_t max,
                            std::string_view name, NullWord w, std::uint64_t& as_unsigned,
                            std::int64_t& as_signed) {
    if (v.is_u64()) {
        if (v.as_u64() > max) return invalid_value(v, name, w);
        as_unsigned = v.as_u64();
        return {};
    }
    if (v.kind() == Value::Kind::Signed) {
        if (v.as_i64() < min) return invalid_value(v, name, w);
        as_signed = v.as_i64();
        return {};
    }
    return invalid_type(v, name, w);
}

}  // namespace detail

Result<std::size_t> read_tag(const Value& v, std::string_view tag,
                             std::span<const std::string_view> variants, std::string_view expected,
                             NullWord w) {
    if (!v.is_object()) return invalid_type(v, expected, w);
    std::vector<const Member*> members;
    detail::visit_order(v, members);
    std::optional<std::size_t> found;
    for (const Member* m : members) {
        if (m->key != tag) continue;
        if (found) {
            Error e = duplicate_field(tag);
            // A key read with positions ends at offset 3 or later, as in `{""`, so 0 marks a key
            // that has none.
            if (m->key_end != 0) detail::remember(e, m->key_end);
            return e;
        }
        if (!m->value.is_string()) return invalid_type(m->value, "variant identifier", w);
        const std::string& name = m->value.as_string();
        for (std::size_t i = 0; i < variants.size(); ++i) {
            if (variants[i] == name) found = i;
        }
        // `found` was empty before the loop over the names, so if it is still empty this string
        // matched none of them.
        if (!found) return locate(unknown_variant(name, variants), m->value);
    }
    if (!found) return locate(missing_field(tag), v);
    return *found;
}

Result<std::size_t> read_tag(const Value& v, std::string_view tag,
                             std::initializer_list<std::string_view> variants,
                             std::string_view expected, NullWord w) {
    return read_tag(v, tag, std::span<const std::string_view>(variants.begin(), variants.size()),
                    expected, w);
}

}  // namespace json
