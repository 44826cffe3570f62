/*
 * Holds any JSON value as a variant and converts it to and from the JSON library's tree. Reading
 * and writing both recurse through arrays and objects; reading accepts everything, while writing
 * stops at the first number that is not finite. All numbers become doubles on the way in, and
 * writeNumber decides on the way out which of them look like integers again.
 */
#include "app/core/client/json_value.h"

#include <cmath>

namespace app {

JSONValue::Kind JSONValue::kind() const {
    // Works only while Kind lists its cases in the order of the variant's alternatives; change
    // both together.
    return static_cast<Kind>(data_.index());
}

std::optional<std::int64_t> JSONValue::intValue() const {
    const double* d = number();
    if (d == nullptr || !std::isfinite(*d) || std::trunc(*d) != *d) return std::nullopt;
    // 2^63 is exactly representable; everything below it converts exactly.
    if (*d < -9223372036854775808.0 || *d >= 9223372036854775808.0) return std::nullopt;
    // The range check has to come first, because converting a double outside the target's range is
    // undefined behaviour.
    return static_cast<std::int64_t>(*d);
}

JSONValue JSONValue::read(const json::Value& value) {
    switch (value.kind()) {
        case json::Value::Kind::Null:
            return nullptr;
        case json::Value::Kind::Bool:
            return value.as_bool();
        case json::Value::Kind::Unsigned:
        case json::Value::Kind::Signed:
        case json::Value::Kind::Double:
            // All three number kinds end up as a double, so 9007199254740993 (2^53 + 1) becomes
            // 9007199254740992.
            return value.as_double();
        case json::Value::Kind::String:
            return value.as_string();
        case json::Value::Kind::Array: {
            Array items;
            items.reserve(value.as_array().size());
            for (const json::Value& element : value.as_array()) items.push_back(read(element));
            return items;
        }
        case json::Value::Kind::Object: {
            Object members;
            for (const json::Member& m : value.as_object()) {
                // If a key occurs twice, the later member wins. The map sorts by key, so the
                // original member order is not kept.
                members.insert_or_assign(m.key, read(m.value));
            }
            return members;
        }
    }
    return nullptr;
}

Result<json::Value> JSONValue::toJson() const {
    switch (kind()) {
        case Kind::Null:
            return json::Value(nullptr);
        case Kind::Bool:
            return json::Value(*boolValue());
        case Kind::Number:
            // Tested here because writeNumber leaves this check to its caller. The error passes up
            // through every enclosing array and object, so no partly written tree is returned.
            if (!std::isfinite(*number())) return fail("cannot encode a number that is not finite");
            return writeNumber(*number());
        case Kind::String:
            return json::Value(*string());
        case Kind::Array: {
            json::Array items;
            items.reserve(array()->size());
            for (const JSONValue& element : *array()) {
                auto written = element.toJson();
                if (!written) return written.error();
                items.push_back(std::move(written).value());
            }
            return json::Value(std::move(items));
        }
        case Kind::Object: {
            json::Object members;
            for (const auto& [key, member] : *object()) {
                auto written = member.toJson();
                if (!written) return written.error();
                members.append(key, std::move(written).value());
            }
            return json::Value(std::move(members));
        }
    }
    return json::Value(nullptr);
}

json::Value writeNumber(double d) {
    constexpr double kExact = 9007199254740992.0;  // 2^53
    // 80.0 becomes 80 and 0.5 stays a double. 1e300 is whole too, but the bound keeps it away from
    // the cast, which could not hold it. Negative zero is written as 0.
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= kExact) {
        return json::Value(static_cast<std::int64_t>(d));
    }
    return json::Value(d);
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    // Equal kinds guarantee that the pointers dereferenced below are not null. Arrays and objects
    // come back to this operator for their elements.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case JSONValue::Kind::Null:
            return true;
        case JSONValue::Kind::Bool:
            return *a.boolValue() == *b.boolValue();
        case JSONValue::Kind::Number:
            return *a.number() == *b.number();
        case JSONValue::Kind::String:
            return *a.string() == *b.string();
        case JSONValue::Kind::Array:
            return *a.array() == *b.array();
        case JSONValue::Kind::Object:
            return *a.object() == *b.object();
    }
    return false;
}

}  // namespace app
