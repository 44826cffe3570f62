/*
 * Reads a layout command from a JSON object by its "op" tag. The tag selects a variant of
 * Command::Op, kBindAll passes that variant to its own bind overload, and the overload names the
 * fields to fill. Adding a variant therefore takes a name in kOps and a bind overload as well as
 * the type itself.
 */
#include "events/command.h"

#include <array>
#include <cstddef>
#include <utility>

#include "support/json/decode.h"
#include "support/json/errors.h"
#include "support/json/struct_reader.h"
#include "support/json/tagged_union.h"

namespace events {

namespace {

// The names must stand in the order of the variant's types. The array takes its size from the
// variant, so a forgotten name still compiles and leaves an empty one at the end.
constexpr std::array<std::string_view, std::variant_size_v<Command::Op>> kOps = {
    Command::Focus::op, Command::Zoom::op,          Command::Resize::op,         Command::Close::op,
    Command::Swap::op,  Command::Float::op,         Command::Dock::op,           Command::Hide::op,
    Command::Label::op, Command::CreateSession::op, Command::DestroySession::op,
};

constexpr std::string_view kCommandFrameExpected = "an array of length 4";

// "frame": exactly four numbers. Too short and too long are worded apart, as
// a fixed-size array reader words them.
Result<Frame> read_command_frame(const json::Value& value) {
    if (!value.is_array()) return json::invalid_type(value, kCommandFrameExpected);
    const json::Array& items = value.as_array();
    // An array of 3 is reported with the first wording and one of 5 with the second; after both
    // checks the loop can index the four items without going out of range.
    if (items.size() < 4)
        return json::locate(json::invalid_length(items.size(), kCommandFrameExpected), value);
    if (items.size() > 4)
        return json::locate(json::invalid_length(items.size(), "4 elements in sequence"), value);
    Frame frame{};
    for (std::size_t i = 0; i < frame.size(); ++i)
        ORVANE_TRY(json::decode(items[i], frame[i]));
    return frame;
}

// Binds the fields of each variant to a reader, in their declaration order.
void bind(json::StructReader& r, Command::Focus& c) {
    r.required("session", c.session);
    r.required("block", c.block);
}
void bind(json::StructReader& r, Command::Zoom& c) {
    r.required("session", c.session);
    r.required("block", c.block);
    r.required("enabled", c.enabled);
}
void bind(json::StructReader& r, Command::Resize& c) {
    r.required("session", c.session);
    r.required("window", c.window);
    r.required("path", c.path);
    r.required("ratio", c.ratio);
}
void bind(json::StructReader& r, Command::Close& c) {
    r.required("session", c.session);
    r.required("block", c.block);
}
void bind(json::StructReader& r, Command::Swap& c) {
    r.required("session", c.session);
    r.required("block", c.block);
    r.required("with", c.with);
}
void bind(json::StructReader& r, Command::Float& c) {
    r.required("session", c.session);
    r.required("block", c.block);
    // A frame has its own reader because its length must be exact; when it is missing, the field
    // stays empty and the default placement applies.
    r.optional("frame", c.frame, read_command_frame);
}
void bind(json::StructReader& r, Command::Dock& c) {
    r.required("session", c.session);
    r.required("block", c.block);
    r.required("target", c.target);
    r.required("axis", c.axis, read_axis);
}
void bind(json::StructReader& r, Command::Hide& c) {
    r.required("session", c.session);
    r.required("block", c.block);
}
void bind(json::StructReader& r, Command::Label& c) {
    r.required("session", c.session);
    r.optional("window", c.window);
    r.required("label", c.label);
}
void bind(json::StructReader& r, Command::CreateSession& c) {
    r.required("session", c.session);
    r.required("label", c.label);
    r.optional("remote", c.remote, read_remote_host);
}
void bind(json::StructReader& r, Command::DestroySession& c) {
    r.required("session", c.session);
}

// An overloaded name cannot be passed as one argument, so this generic lambda stands for all the
// overloads and picks one by the variant's type.
constexpr auto kBindAll = [](json::StructReader& r, auto& c) { bind(r, c); };

}  // namespace

std::string_view Command::op_name() const {
    // The tag is a static constant of the variant's type, so the returned view stays valid after
    // the command is gone.
    return std::visit([](const auto& variant) { return variant.op; }, op);
}

Result<Command> read_command(const json::Value& value) {
    auto op = json::read_tagged_union<Command::Op>(value, "op", "internally tagged enum Command",
                                                   kBindAll, json::NullWord::Null, kOps);
    if (!op.ok()) return op.error();
    return Command{std::move(op).value()};
}

}  // namespace events
