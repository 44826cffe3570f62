// The texts of record-reading failures, worded as serde-style readers word
// them, so every reader in the system reports the same sentences.
//
// Errors built from a value that was read by parse_document() remember where
// that value stood; read_text() then appends " at line N column M". Values
// from parse() or built in code carry no position and nothing is remembered.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "support/json/value.h"
#include "support/result.h"

namespace json {

// How null is named in a description: "null" (requests, records) or
// "unit value" (the daemon's terminal messages).
enum class NullWord { Null, Unit };

// Describes a value found where something else was expected:
//   string "te\"xt"   integer `5`   floating point `1.0`   boolean `true`
//   null / unit value   sequence   map
std::string describe(const Value& found, NullWord null_word = NullWord::Null);

// "invalid type: <describe(found)>, expected <expected>"
Error invalid_type(const Value& found, std::string_view expected,
                   NullWord null_word = NullWord::Null);
// "invalid value: <describe(found)>, expected <expected>"
Error invalid_value(const Value& found, std::string_view expected,
                    NullWord null_word = NullWord::Null);
// "invalid length <n>, expected <expected>"
Error invalid_length(std::size_t n, std::string_view expected);
// "missing field `<key>`"
Error missing_field(std::string_view key);
// "duplicate field `<key>`"
Error duplicate_field(std::string_view key);
// "unknown field `<key>`, expected one of `a`, `b`, `c`" (two names:
// "expected `a` or `b`"; one: "expected `a`"; none: ", there are no fields")
Error unknown_field(std::string_view key, std::span<const std::string_view> fields);
Error unknown_field(std::string_view key, std::initializer_list<std::string_view> fields);
// "unknown variant `<name>`, expected one of `a`, `b`, `c`" (same list forms;
// none: ", there are no variants")
Error unknown_variant(std::string_view name, std::span<const std::string_view> variants);
Error unknown_variant(std::string_view name, std::initializer_list<std::string_view> variants);

// The list of names as the two messages above write it after "expected ".
std::string one_of(std::span<const std::string_view> names);

// Marks `error` as found just after `value` (when `value` has a position), and
// returns it. Errors built above from a value, and failures of StructReader
// members, are placed already; use this for other failures found at a value.
Error locate(Error error, const Value& value);

}  // namespace json
