// Running a record reader over JSON text.
#pragma once

#include <string_view>
#include <type_traits>
#include <utility>

#include "support/json/parser.h"
#include "support/json/value.h"
#include "support/result.h"

namespace json {

namespace detail {
// While alive, errors built from document values remember their positions
// (per thread; nests).
class PositionScope {
  public:
    PositionScope();
    ~PositionScope();
    PositionScope(const PositionScope&) = delete;
    PositionScope& operator=(const PositionScope&) = delete;
    // `error` with " at line N column M" appended: the remembered position
    // when it was remembered for this very error, else just after `root`.
    Error place(Error error, std::string_view text, const Value& root) const;

  private:
    void* saved_;
};
}  // namespace detail

// Parses `text` as a document and hands it to `reader`
// (`Result<T>(const Value&)`), which sees members in source order and repeated
// keys. Every failure, of the syntax or of the reader, gets " at line N column
// M": a type error just after the offending value (before it for an array or
// object), a duplicate or unknown field just after its key, a missing field
// just after the object's closing brace, any other reader failure just after
// the member value being read when it failed.
template <typename F>
auto read_text(std::string_view text, F&& reader)
    -> std::remove_cvref_t<decltype(reader(std::declval<const Value&>()))> {
    auto document = parse_document(text);
    if (!document.ok()) return document.error();
    detail::PositionScope scope;
    auto result = reader(document.value());
    if (!result.ok()) return scope.place(result.error(), text, document.value());
    return result;
}

}  // namespace json
