/*
 * Builds the sentences for record-reading failures and notes where in the text they belong.
 * describe() words the value that was found, and invalid_type() and invalid_value() join that to
 * what was expected, then record an offset through placed_for_type(). The builders that take only
 * names or a length have no value to point at, so their callers add the place with locate() or
 * remember(). The offset is kept beside the error and never changes its text here.
 */
#include "support/json/errors.h"

#include <charconv>

#include "support/json/error_spot.h"
#include "support/json/writer.h"

namespace json {

std::string describe(const Value& found, NullWord null_word) {
    switch (found.kind()) {
        case Value::Kind::Null:
            return null_word == NullWord::Unit ? "unit value" : "null";
        case Value::Kind::Bool:
            return found.as_bool() ? "boolean `true`" : "boolean `false`";
        case Value::Kind::Unsigned:
            return "integer `" + std::to_string(found.as_u64()) + "`";
        case Value::Kind::Signed:
            return "integer `" + std::to_string(found.as_i64()) + "`";
        case Value::Kind::Double:
            return "floating point `" + format_double(found.as_double()) + "`";
        case Value::Kind::String: {
            std::string out = "string ";
            // write_string() supplies the quotes and escapes, so strings get no backticks, unlike
            // numbers and booleans.
            write_string(found.as_string(), out);
            return out;
        }
        case Value::Kind::Array:
            return "sequence";
        case Value::Kind::Object:
            return "map";
    }
    // Reached only if kind() is none of the cases above. With no default in the switch, compilers
    // can warn when a new kind is left out.
    return {};
}

namespace {

// A reader notices a wrong scalar once it has read it, but a wrong array or
// object as soon as it sees the bracket.
Error placed_for_type(Error error, const Value& found) {
    // A wrong array or object is reported where it opens, not after its last element, which may be
    // many lines further down. Values without a position leave the remembered spot alone.
    if (found.has_position()) {
        detail::remember(error, found.is_array() || found.is_object() ? found.begin_offset()
                                                                      : found.end_offset());
    }
    return error;
}

std::string quoted(std::string_view name) {
    std::string out = "`";
    out += name;
    out += '`';
    return out;
}

}  // namespace

Error invalid_type(const Value& found, std::string_view expected, NullWord null_word) {
    return placed_for_type(Error("invalid type: " + describe(found, null_word) + ", expected " +
                                 std::string(expected)),
                           found);
}

Error invalid_value(const Value& found, std::string_view expected, NullWord null_word) {
    return placed_for_type(Error("invalid value: " + describe(found, null_word) + ", expected " +
                                 std::string(expected)),
                           found);
}

Error invalid_length(std::size_t n, std::string_view expected) {
    return Error("invalid length " + std::to_string(n) + ", expected " + std::string(expected));
}

Error missing_field(std::string_view key) {
    return Error("missing field " + quoted(key));
}

Error duplicate_field(std::string_view key) {
    return Error("duplicate field " + quoted(key));
}

std::string one_of(std::span<const std::string_view> names) {
    switch (names.size()) {
        case 0:
            // Both callers below test for an empty list first and use another sentence, since
            // "expected " with nothing after it would make no sense.
            return {};
        case 1:
            return quoted(names[0]);
        case 2:
            return quoted(names[0]) + " or " + quoted(names[1]);
        default: {
            std::string out = "one of ";
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (i > 0) out += ", ";
                out += quoted(names[i]);
            }
            return out;
        }
    }
}

Error unknown_field(std::string_view key, std::span<const std::string_view> fields) {
    if (fields.empty()) return Error("unknown field " + quoted(key) + ", there are no fields");
    return Error("unknown field " + quoted(key) + ", expected " + one_of(fields));
}

Error unknown_field(std::string_view key, std::initializer_list<std::string_view> fields) {
    return unknown_field(key, std::span<const std::string_view>(fields.begin(), fields.size()));
}

Error unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
    if (variants.empty()) {
        return Error("unknown variant " + quoted(name) + ", there are no variants");
    }
    return Error("unknown variant " + quoted(name) + ", expected " + one_of(variants));
}

Error unknown_variant(std::string_view name, std::initializer_list<std::string_view> variants) {
    return unknown_variant(name,
                           std::span<const std::string_view>(variants.begin(), variants.size()));
}

Error locate(Error error, const Value& value) {
    // Uses the end for arrays and objects too, unlike placed_for_type(): a missing field is known
    // only once the closing brace has been reached.
    if (value.has_position()) detail::remember(error, value.end_offset());
    return error;
}

}  // namespace json
