/*
 * Implements member lookup, checked access, equality and the value form of JSON values. An Object
 * is a plain vector searched linearly, so keys may repeat and lookups read from the back to give
 * the last one. A Value keeps its content in a variant whose alternative numbers follow the order
 * of Kind, which is why the accessors fetch by index. Both overloads of sorted() work on a value
 * of their own and hand it to one recursive helper.
 */
#include "support/json/value.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace json {

Object::Object(std::initializer_list<Member> members) {
    members_.reserve(members.size());
    for (const Member& m : members)
        set(m.key, m.value);
}

void Object::set(std::string key, Value value) {
    for (Member& m : members_) {
        if (m.key == key) {
            m.value = std::move(value);
            return;
        }
    }
    members_.push_back(Member{std::move(key), std::move(value)});
}

void Object::append(std::string key, Value value) {
    members_.push_back(Member{std::move(key), std::move(value)});
}

const Value* Object::find(std::string_view key) const {
    for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
        if (it->key == key) return &it->value;
    }
    return nullptr;
}

Value* Object::find(std::string_view key) {
    return const_cast<Value*>(static_cast<const Object*>(this)->find(key));
}

bool operator==(const Object& a, const Object& b) {
    return a.members_ == b.members_;
}

Value::Value(double d) {
    // data_ starts as null, so skipping the emplace leaves null for NaN and the infinities.
    if (std::isfinite(d)) data_.emplace<4>(d);
}

bool Value::is_number() const {
    return kind() == Kind::Unsigned || kind() == Kind::Signed || kind() == Kind::Double;
}

bool Value::is_i64() const {
    if (kind() == Kind::Signed) return true;
    return kind() == Kind::Unsigned && std::get<2>(data_) <= static_cast<std::uint64_t>(INT64_MAX);
}

// std::get throws std::bad_variant_access when another kind is held, so check the kind before
// calling this or the accessors like it.
bool Value::as_bool() const {
    return std::get<1>(data_);
}
std::uint64_t Value::as_u64() const {
    return std::get<2>(data_);
}

std::int64_t Value::as_i64() const {
    assert(is_i64());
    if (kind() == Kind::Unsigned) return static_cast<std::int64_t>(std::get<2>(data_));
    return std::get<3>(data_);
}

double Value::as_double() const {
    switch (kind()) {
        case Kind::Unsigned:
            return static_cast<double>(std::get<2>(data_));
        case Kind::Signed:
            return static_cast<double>(std::get<3>(data_));
        default:
            return std::get<4>(data_);
    }
}

const std::string& Value::as_string() const {
    return std::get<5>(data_);
}
std::string& Value::as_string() {
    return std::get<5>(data_);
}
const Array& Value::as_array() const {
    return std::get<6>(data_);
}
Array& Value::as_array() {
    return std::get<6>(data_);
}
const Object& Value::as_object() const {
    return std::get<7>(data_);
}
Object& Value::as_object() {
    return std::get<7>(data_);
}

const Value* Value::find(std::string_view key) const {
    return is_object() ? as_object().find(key) : nullptr;
}

Value* Value::find(std::string_view key) {
    return is_object() ? as_object().find(key) : nullptr;
}

namespace {

// Sorts in place; the parser bounds nesting, so recursion depth is bounded by
// whatever built the value.
void sort_in_place(Value& v) {
    // Clears the offsets, which visit_order() reads to tell a document object from one whose
    // members it must order.
    v.set_position(0, 0);
    if (v.is_array()) {
        for (Value& element : v.as_array())
            sort_in_place(element);
        return;
    }
    if (!v.is_object()) return;
    std::vector<Member>& members = v.as_object().members();
    // Stable, so that among repeated keys the last stays last.
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.key < b.key; });
    // Keeps the last of each run of equal keys by moving survivors down: a:2, a:4, b:3 skips a:2,
    // puts a:4 in slot 0 and b:3 in slot 1, and the leftover slot is erased. The test on out
    // avoids moving a member onto itself.
    std::size_t out = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
        if (out != i) members[out] = std::move(members[i]);
        ++out;
    }
    members.erase(members.begin() + static_cast<std::ptrdiff_t>(out), members.end());
    for (Member& m : members) {
        m.key_end = 0;
        sort_in_place(m.value);
    }
}

}  // namespace

Value Value::sorted() const& {
    Value copy = *this;
    sort_in_place(copy);
    return copy;
}

Value Value::sorted() && {
    // Takes over the strings and vectors of the expiring value instead of copying them.
    Value moved = std::move(*this);
    sort_in_place(moved);
    return moved;
}

bool operator==(const Value& a, const Value& b) {
    return a.data_ == b.data_;
}

}  // namespace json
