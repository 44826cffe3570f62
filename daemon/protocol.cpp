/*
 * Decodes a JSON frame into one alternative of the Msg variant. The frame's "type" is looked up in
 * a name list whose order is that of the variant, and the resulting index picks the matching
 * reader from a table in the same order. That reader builds the alternative, has its bind()
 * overload declare the fields, and then reads the frame into them.
 */
#include "daemon/protocol.h"

#include <array>
#include <utility>

#include "support/json/decode.h"
#include "support/json/struct_reader.h"

namespace protocol {
namespace {

// Built from the variants themselves so the list cannot drift from Msg::Kind.
template <std::size_t... I>
constexpr auto names_of(std::index_sequence<I...>) {
    // Each alternative has to offer its wire name as a compile-time constant called type.
    return std::array<std::string_view, sizeof...(I)>{
        std::variant_alternative_t<I, Msg::Kind>::type...};
}
constexpr auto kNames = names_of(std::make_index_sequence<std::variant_size_v<Msg::Kind>>{});

// The bind() overloads only tie field names to members; the values arrive when read_variant()
// calls read(), so the message must stay in place until then.
void bind(json::StructReader& r, Msg::Hello& m) {
    r.required("id", m.id).required("protocol", m.protocol);
}
void bind(json::StructReader& r, Msg::Ping& m) {
    r.required("id", m.id);
}
void bind(json::StructReader& r, Msg::Spawn& m) {
    r.required("id", m.id)
        .required("cols", m.cols)
        .required("rows", m.rows)
        .optional("cwd", m.cwd)
        .optional("command", m.command)
        .defaulted("raw", m.raw);
}
void bind(json::StructReader& r, Msg::Attach& m) {
    r.required("id", m.id).required("terminal", m.terminal).defaulted("since", m.since);
}
void bind(json::StructReader& r, Msg::Kill& m) {
    r.required("id", m.id).required("terminal", m.terminal);
}
void bind(json::StructReader& r, Msg::Input& m) {
    r.required("terminal", m.terminal).required("data", m.data);
}
void bind(json::StructReader& r, Msg::Resize& m) {
    r.required("terminal", m.terminal).required("cols", m.cols).required("rows", m.rows);
}
void bind(json::StructReader& r, Msg::Claim& m) {
    r.required("terminal", m.terminal).optional("cols", m.cols).optional("rows", m.rows);
}
void bind(json::StructReader& r, Msg::Release& m) {
    r.required("terminal", m.terminal);
}

template <std::size_t I>
Result<Msg> read_variant(const json::Value& frame) {
    std::variant_alternative_t<I, Msg::Kind> m{};
    json::StructReader r(m.type);
    // The tag was already consumed to choose this reader, so it is skipped here as a field of its
    // own.
    r.null_as_unit().skip("type");
    bind(r, m);
    ORVANE_TRY(r.read(frame));
    return Msg{Msg::Kind(std::in_place_index<I>, std::move(m))};
}

template <std::size_t... I>
Result<Msg> read_indexed(std::size_t index, const json::Value& frame, std::index_sequence<I...>) {
    using Reader = Result<Msg> (*)(const json::Value&);
    static constexpr Reader kReaders[] = {&read_variant<I>...};
    // The index is not checked here; it must be below the number of names, as one found by
    // decode_msg() in kNames is.
    return kReaders[index](frame);
}

}  // namespace

std::string_view Msg::type_name() const {
    return std::visit([](const auto& m) { return m.type; }, kind);
}

Result<Msg> decode_msg(const json::Value& frame) {
    auto index =
        json::read_tag(frame, "type", kNames, "internally tagged enum Msg", json::NullWord::Unit);
    // A frame whose tag cannot be matched stops here, before the table is indexed.
    if (!index.ok()) return index.error();
    return read_indexed(*index, frame, std::make_index_sequence<kNames.size()>{});
}

}  // namespace protocol
