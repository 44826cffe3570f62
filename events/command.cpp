#include "events/command.h"

#include <array>
#include <cstddef>
#include <utility>

#include "support/json/decode.h"
#include "support/json/errors.h"
#include "support/json/struct_reader.h"

namespace events {

namespace {

constexpr std::array<std::string_view, std::variant_size_v<Command::Op>> kOps = {
    Command::Focus::op, Command::Zoom::op,          Command::Resize::op,         Command::Close::op,
    Command::Swap::op,  Command::Float::op,         Command::Dock::op,           Command::Hide::op,
    Command::Label::op, Command::CreateSession::op, Command::DestroySession::op,
};

constexpr std::string_view kFrameExpected = "an array of length 4";

// "frame": exactly four numbers. Too short and too long are worded apart, as
// a fixed-size array reader words them.
Result<Frame> read_frame(const json::Value& value) {
    if (!value.is_array()) return json::invalid_type(value, kFrameExpected);
    const json::Array& items = value.as_array();
    if (items.size() < 4)
        return json::locate(json::invalid_length(items.size(), kFrameExpected), value);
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
    r.optional("frame", c.frame, read_frame);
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

template <std::size_t I>
Result<Command> read_variant(std::size_t index, const json::Value& value) {
    if constexpr (I < std::variant_size_v<Command::Op>) {
        if (index != I) return read_variant<I + 1>(index, value);
        std::variant_alternative_t<I, Command::Op> variant;
        json::StructReader r("Command");
        r.skip("op");
        bind(r, variant);
        ORVANE_TRY(r.read(value));
        return Command{std::move(variant)};
    } else {
        // read_tag only yields indices of kOps.
        return fail("unknown command");
    }
}

}  // namespace

std::string_view Command::op_name() const {
    return std::visit([](const auto& variant) { return variant.op; }, op);
}

Result<Command> read_command(const json::Value& value) {
    auto index = json::read_tag(value, "op", kOps, "internally tagged enum Command");
    if (!index.ok()) return index.error();
    return read_variant<0>(*index, value);
}

}  // namespace events
