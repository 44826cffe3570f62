// Arbitrary JSON as the app holds it: event payloads, request bodies and the
// arguments of agent UI actions. Numbers are doubles; there is no integer case.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/json/value.h"
#include "support/result.h"

namespace app {

class JSONValue {
  public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue>;
    // In the order the reader tries them last to first; see read().
    enum class Kind : std::uint8_t { Bool, Number, String, Array, Object, Null };

    JSONValue() : data_(nullptr) {}
    JSONValue(std::nullptr_t) : data_(nullptr) {}
    JSONValue(bool b) : data_(b) {}
    JSONValue(double d) : data_(d) {}
    JSONValue(int n) : data_(static_cast<double>(n)) {}
    JSONValue(std::int64_t n) : data_(static_cast<double>(n)) {}
    JSONValue(const char* s) : data_(std::string(s)) {}
    JSONValue(std::string s) : data_(std::move(s)) {}
    JSONValue(Array a) : data_(std::move(a)) {}
    JSONValue(Object o) : data_(std::move(o)) {}

    Kind kind() const;
    bool isNull() const { return kind() == Kind::Null; }

    const bool* boolValue() const { return std::get_if<bool>(&data_); }
    const double* number() const { return std::get_if<double>(&data_); }
    const std::string* string() const { return std::get_if<std::string>(&data_); }
    const Array* array() const { return std::get_if<Array>(&data_); }
    const Object* object() const { return std::get_if<Object>(&data_); }

    // The value of a whole number within the signed 64-bit range; absent for
    // anything else (3.5, 1e19, NaN, a string holding digits).
    std::optional<std::int64_t> intValue() const;

    // Any JSON value reads; integers beyond 2^53 lose precision.
    static JSONValue read(const json::Value& value);
    // Whole numbers up to 2^53 in magnitude are written as integer literals,
    // since the daemon refuses a size or id written with a fraction. A
    // non-finite number has no JSON form and fails.
    Result<json::Value> toJson() const;

    // Same case and equal contents; numbers compare as doubles (1 == 1.0, a
    // NaN equals nothing).
    friend bool operator==(const JSONValue& a, const JSONValue& b);

  private:
    std::variant<bool, double, std::string, Array, Object, std::nullptr_t> data_;
};

// A number as the app writes it: a whole number up to 2^53 in magnitude as an
// integer literal (80, not 80.0), anything else in its shortest form. The
// caller makes sure the number is finite.
json::Value writeNumber(double d);

}  // namespace app
