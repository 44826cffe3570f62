// Reading an internally tagged union whose alternatives are plain records:
// a tag member (such as "type") names the alternative, and every alternative
// carries its name as a static `type` and has its members declared by a
// binder, `binder(json::StructReader&, Alternative&)`.
//
//   struct Ping { static constexpr std::string_view type = "ping"; std::uint64_t id = 0; };
//   using Kind = std::variant<Hello, Ping>;
//   auto bind_all = [](json::StructReader& r, auto& m) { bind(r, m); };
//   Result<Kind> kind = json::read_tagged_union<Kind>(frame, "type",
//                                                     "internally tagged enum Msg", bind_all);
//
// The names listed by "unknown variant" come from the alternatives themselves,
// in their order, so the list cannot drift from the variant. A union whose
// alternatives name themselves otherwise passes its own list of names.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>
#include <variant>

#include "support/json/decode.h"
#include "support/json/errors.h"
#include "support/json/struct_reader.h"
#include "support/json/value.h"
#include "support/result.h"

namespace json {

// The `type` names of a variant's alternatives, in order.
template <typename Variant>
constexpr auto alternative_names() {
    return []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<std::string_view, sizeof...(I)>{
            std::variant_alternative_t<I, Variant>::type...};
    }
    (std::make_index_sequence<std::variant_size_v<Variant>>{});
}

namespace detail {

template <typename Variant, std::size_t I, typename Binder>
Result<Variant> read_alternative(const Value& frame, std::string_view name, std::string_view tag,
                                 NullWord null_word) {
    std::variant_alternative_t<I, Variant> item{};
    StructReader r(name);
    if (null_word == NullWord::Unit) r.null_as_unit();
    r.skip(tag);
    Binder{}(r, item);
    ORVANE_TRY(r.read(frame));
    return Variant(std::in_place_index<I>, std::move(item));
}

}  // namespace detail

// `names` gives the tag's value of each alternative, in order (by default
// their `type`). `Binder` must be stateless (a captureless lambda): it is made
// anew per read.
template <typename Variant, typename Binder>
Result<Variant> read_tagged_union(const Value& frame, std::string_view tag,
                                  std::string_view expected, Binder,
                                  NullWord null_word = NullWord::Null,
                                  const std::array<std::string_view, std::variant_size_v<Variant>>&
                                      names = alternative_names<Variant>()) {
    auto index = read_tag(frame, tag, names, expected, null_word);
    if (!index.ok()) return index.error();
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        using Reader =
            Result<Variant> (*)(const Value&, std::string_view, std::string_view, NullWord);
        static constexpr Reader kReaders[] = {&detail::read_alternative<Variant, I, Binder>...};
        return kReaders[*index](frame, names[*index], tag, null_word);
    }
    (std::make_index_sequence<std::variant_size_v<Variant>>{});
}

}  // namespace json
