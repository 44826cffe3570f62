// Reading a record (a JSON object with named members) the way serde-derive
// readers do, written once for both a document read from text (positions,
// repeated keys) and a value already parsed.
//
//   Result<RemoteHost> read_remote_host(const json::Value& v) {
//       RemoteHost h;
//       json::StructReader r("RemoteHost");
//       r.required("id", h.id);
//       r.optional("user", h.user);                  // std::optional<T>
//       r.defaulted("port", h.port);                 // keeps the preset value when absent
//       r.required("layout", h.layout, read_layout); // nested record: Result<T>(const Value&)
//       ORVANE_TRY(r.read(v));
//       return h;
//   }
//
// read(v):
//  1. `v` not an object: "invalid type: <found>, expected struct RemoteHost".
//  2. Members are visited in the order of the input: source order for a
//     document, ascending key order for a value (an unsorted object built in
//     code is visited as if sorted, a repeated key once with its last value).
//  3. A known member seen a second time: "duplicate field `k`" (a null given
//     for an optional member counts as seen). Unknown members are skipped, or
//     after deny_unknown() refused with "unknown field `k`, expected one of
//     `a`, `b`". The first member whose value fails to decode ends reading
//     with that failure.
//  4. Then the required members, in declaration order: the first absent one
//     fails with "missing field `k`". An absent optional member is nullopt; an
//     absent defaulted member keeps the value its variable held.
// Optional members read null as absent; required and defaulted members do not
// (null is then "invalid type: null, expected …").
//
// Member variables may be anything json::decode() reads (decode.h); a reader
// given as third argument (a function, lambda, Variants, vector_of(…)) reads
// the member instead. Bound variables must outlive read(); readers are copied.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json/decode.h"
#include "support/json/errors.h"
#include "support/json/value.h"
#include "support/result.h"

namespace json {

class StructReader {
  public:
    // `name` makes the expectation "struct <name>".
    explicit StructReader(std::string_view name);

    // Refuse members that are not declared (and not skipped).
    StructReader& deny_unknown();
    // Describe null as "unit value" rather than "null" in this reader's texts.
    StructReader& null_as_unit();
    // Replace the "struct <name>" expectation of a value that is not an object.
    StructReader& expecting(std::string expected);
    // A member read elsewhere (the tag of an internally tagged record): never
    // decoded, never unknown, left out of the "unknown field" list.
    StructReader& skip(std::string_view key);

    template <typename T>
    StructReader& required(std::string_view key, T& out) {
        return add(key, Presence::Required,
                   [&out](const Value& v, NullWord w) { return decode(v, out, w); });
    }
    template <typename T, typename F>
    StructReader& required(std::string_view key, T& out, F read) {
        return add(key, Presence::Required, with_reader(out, std::move(read)));
    }
    template <typename T>
    StructReader& optional(std::string_view key, std::optional<T>& out) {
        return add(
            key, Presence::Optional,
            [&out](const Value& v, NullWord w) { return decode(v, out, w); },
            [&out] { out.reset(); });
    }
    template <typename T, typename F>
    StructReader& optional(std::string_view key, std::optional<T>& out, F read) {
        return add(
            key, Presence::Optional,
            [&out, read = std::move(read)](const Value& v, NullWord) -> Result<void> {
                if (v.is_null()) {
                    out.reset();
                    return {};
                }
                auto item = read(v);
                if (!item.ok()) return item.error();
                out = std::move(item).value();
                return {};
            },
            [&out] { out.reset(); });
    }
    template <typename T>
    StructReader& defaulted(std::string_view key, T& out) {
        return add(key, Presence::Defaulted,
                   [&out](const Value& v, NullWord w) { return decode(v, out, w); });
    }
    template <typename T, typename F>
    StructReader& defaulted(std::string_view key, T& out, F read) {
        return add(key, Presence::Defaulted, with_reader(out, std::move(read)));
    }

    Result<void> read(const Value& v);

    // The declared member names, in declaration order.
    std::vector<std::string_view> fields() const;

  private:
    enum class Presence { Required, Optional, Defaulted };
    using Decoder = std::function<Result<void>(const Value&, NullWord)>;
    struct Field {
        std::string key;
        Presence presence;
        Decoder decode;
        std::function<void()> absent;
        bool seen = false;
    };

    template <typename T, typename F>
    static Decoder with_reader(T& out, F read) {
        return [&out, read = std::move(read)](const Value& v, NullWord) -> Result<void> {
            auto item = read(v);
            if (!item.ok()) return item.error();
            out = std::move(item).value();
            return {};
        };
    }
    StructReader& add(std::string_view key, Presence presence, Decoder decode,
                      std::function<void()> absent = {});
    Result<void> visit(const Member& m, NullWord w);

    std::string expected_;
    std::vector<Field> fields_;
    std::vector<std::string> skipped_;
    bool deny_unknown_ = false;
    NullWord null_word_ = NullWord::Null;
};

}  // namespace json
