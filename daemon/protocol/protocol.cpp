/*
 * Decodes a terminal message from its JSON object into the matching alternative of Msg::Kind. The
 * tagged-union reader picks the alternative by `type`, and the bind() overload for that struct
 * names its members and says which may be missing. Adding a message therefore takes a struct, a
 * place in the variant and a bind() here.
 */
#include "daemon/protocol/protocol.h"

#include <array>
#include <utility>

#include "support/json/struct_reader.h"
#include "support/json/tagged_union.h"

namespace protocol {
namespace {

void bind(json::StructReader& r, Msg::Hello& m) {
    r.required("id", m.id).required("protocol", m.protocol);
}
void bind(json::StructReader& r, Msg::Ping& m) {
    r.required("id", m.id);
}
void bind(json::StructReader& r, Msg::Spawn& m) {
    // The calls follow the struct's declared order, because that decides which missing member is
    // reported: without `id` and `cols`, the error names `id`.
    r.required("id", m.id)
        .required("cols", m.cols)
        .required("rows", m.rows)
        .optional("cwd", m.cwd)
        .optional("command", m.command)
        .defaulted("raw", m.raw);
}
void bind(json::StructReader& r, Msg::Attach& m) {
    // Without `since` the field stays 0, which asks for the output from its first byte.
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
    // The two sizes are independent, so a claim may carry both, one or neither.
    r.required("terminal", m.terminal).optional("cols", m.cols).optional("rows", m.rows);
}
void bind(json::StructReader& r, Msg::Release& m) {
    r.required("terminal", m.terminal);
}

// Terminal messages call JSON null "unit value" in their failure texts.
constexpr auto kBindAll = [](json::StructReader& r, auto& m) { bind(r, m); };

}  // namespace

std::string_view Msg::type_name() const {
    // `type` is a static constant of each alternative, so the returned view stays valid after the
    // message is gone.
    return std::visit([](const auto& m) { return m.type; }, kind);
}

Result<Msg> decode_msg(const json::Value& frame) {
    auto kind = json::read_tagged_union<Msg::Kind>(frame, "type", "internally tagged enum Msg",
                                                   kBindAll, json::NullWord::Unit);
    if (!kind.ok()) return kind.error();
    return Msg{std::move(kind).value()};
}

}  // namespace protocol
