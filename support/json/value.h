// The generic JSON value and its object type.
//
// An Object keeps its members in a vector, in the order they were inserted
// (or, for a parsed document, in source order with repeated keys kept). The
// "value form" of a value is `sorted()`: every object's keys in ascending byte
// order, a repeated key counting once with its last value.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace json {

class Value;
struct Member;

using Array = std::vector<Value>;

class Object {
  public:
    // Special members are defined after Member is complete.
    Object();
    Object(std::initializer_list<Member> members);
    Object(const Object& other);
    Object(Object&& other) noexcept;
    Object& operator=(const Object& other);
    Object& operator=(Object&& other) noexcept;
    ~Object();

    // Replaces the value of an existing key in place, else appends.
    void set(std::string key, Value value);
    // Appends without looking for the key (a document keeps repeated keys).
    void append(std::string key, Value value);

    // The value of `key` (its last occurrence), or nullptr.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);

    std::size_t size() const;
    bool empty() const;
    std::vector<Member>& members() { return members_; }
    const std::vector<Member>& members() const { return members_; }
    std::vector<Member>::iterator begin();
    std::vector<Member>::iterator end();
    std::vector<Member>::const_iterator begin() const;
    std::vector<Member>::const_iterator end() const;

    // Member-wise, in order: compare `sorted()` forms for value equality.
    friend bool operator==(const Object& a, const Object& b);

  private:
    std::vector<Member> members_;
};

class Value {
  public:
    enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Double, String, Array, Object };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data_(std::in_place_index<1>, b) {}
    // Integers keep the number kinds of the reader: a non-negative integer is
    // Unsigned, a negative one Signed.
    template <std::integral T>
    requires(!std::same_as<T, bool>) Value(T n) {
        if constexpr (std::is_signed_v<T>) {
            if (n < 0) {
                data_.emplace<3>(static_cast<std::int64_t>(n));
                return;
            }
        }
        data_.emplace<2>(static_cast<std::uint64_t>(n));
    }
    // A non-finite number has no JSON form and becomes null.
    Value(double d);
    Value(const char* s) : data_(std::in_place_index<5>, s) {}
    Value(std::string_view s) : data_(std::in_place_index<5>, s) {}
    Value(std::string s) : data_(std::in_place_index<5>, std::move(s)) {}
    Value(Array a) : data_(std::in_place_index<6>, std::move(a)) {}
    Value(Object o) : data_(std::in_place_index<7>, std::move(o)) {}
    // An absent optional is null.
    template <typename T>
    requires std::constructible_from<Value, const T&> Value(const std::optional<T>& o) {
        if (o) *this = Value(*o);
    }

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::Bool; }
    bool is_number() const;
    // An integer literal (either kind); a double is never an integer here.
    bool is_integer() const { return kind() == Kind::Unsigned || kind() == Kind::Signed; }
    bool is_u64() const { return kind() == Kind::Unsigned; }
    // Signed, or Unsigned up to INT64_MAX.
    bool is_i64() const;
    bool is_double() const { return kind() == Kind::Double; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }

    // Accessors assert the kind (as_i64 asserts is_i64(); as_double converts
    // any number).
    bool as_bool() const;
    std::uint64_t as_u64() const;
    std::int64_t as_i64() const;
    double as_double() const;
    const std::string& as_string() const;
    std::string& as_string();
    const Array& as_array() const;
    Array& as_array();
    const Object& as_object() const;
    Object& as_object();

    // For an object, the value of `key` (last occurrence); nullptr otherwise.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);

    // The value form: keys in ascending byte order, repeated keys once with
    // their last value. Positions are not kept.
    Value sorted() const&;
    Value sorted() &&;

    // Where a value read by parse_document() stood in its text: byte offset
    // of its first character and one past its last. Values built in code or
    // read by parse() have none.
    bool has_position() const { return end_ != 0; }
    std::uint32_t begin_offset() const { return begin_; }
    std::uint32_t end_offset() const { return end_; }
    void set_position(std::uint32_t begin, std::uint32_t end) {
        begin_ = begin;
        end_ = end;
    }

    // Kinds and contents; positions are ignored. Integers compare by kind
    // (1 and 1.0 differ), doubles by value (0.0 == -0.0).
    friend bool operator==(const Value& a, const Value& b);

  private:
    std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array,
                 Object>
        data_;
    std::uint32_t begin_ = 0;
    std::uint32_t end_ = 0;
};

struct Member {
    std::string key;
    Value value;
    // For a document member: byte offset one past the key's closing quote.
    std::uint32_t key_end = 0;

    friend bool operator==(const Member& a, const Member& b) {
        return a.key == b.key && a.value == b.value;
    }
};

inline Object::Object() = default;
inline Object::Object(const Object& other) = default;
inline Object::Object(Object&& other) noexcept = default;
inline Object& Object::operator=(const Object& other) = default;
inline Object& Object::operator=(Object&& other) noexcept = default;
inline Object::~Object() = default;
inline std::size_t Object::size() const {
    return members_.size();
}
inline bool Object::empty() const {
    return members_.empty();
}
inline std::vector<Member>::iterator Object::begin() {
    return members_.begin();
}
inline std::vector<Member>::iterator Object::end() {
    return members_.end();
}
inline std::vector<Member>::const_iterator Object::begin() const {
    return members_.begin();
}
inline std::vector<Member>::const_iterator Object::end() const {
    return members_.end();
}

// Builds an array from a range, converting each element with `convert`.
template <typename Range, typename F>
Array array_of(const Range& range, F convert) {
    Array out;
    for (const auto& item : range)
        out.push_back(Value(convert(item)));
    return out;
}

}  // namespace json
