/*
 * Translates between the daemon's JSON messages and one flat record of optional fields. Incoming
 * text goes through decode, which parses it and hands the tree to read; outgoing records go
 * through toJson and then encode. Nested records, such as snapshots, events and hosts, convert
 * themselves, and their failures fail the whole message. A new field has to be added to both read
 * and toJson, or it is lost in one direction.
 */
#include "app/core/client/msg.h"

#include <cmath>

#include "support/base64.h"
#include "support/json/errors.h"
#include "support/json/parser.h"
#include "app/core/client/wire_integer.h"
#include "support/json/struct_reader.h"
#include "support/json/writer.h"

namespace app {

namespace {

Result<std::string> readBase64(const json::Value& v) {
    // The kind is checked before the text is taken, so a number here gives a type error. "aGk="
    // decodes to the two bytes "hi".
    if (!v.is_string()) return json::invalid_type(v, "a string");
    return base64::decode(v.as_string());
}

Result<JSONValue::Object> readArgs(const json::Value& v) {
    // Besides refusing other kinds, this guarantees that object() below is not null, since
    // JSONValue::read turns an object into the Object case.
    if (!v.is_object()) return json::invalid_type(v, "a map");
    JSONValue read = JSONValue::read(v);
    return *read.object();
}

}  // namespace

Result<Msg> Msg::read(const json::Value& value) {
    Msg m;
    json::StructReader r("Msg");
    r.required("type", m.type);
    r.optional("id", m.id, readInteger<std::int64_t>);
    r.optional("protocol", m.protocol, readInteger<std::int64_t>);
    r.optional("cols", m.cols, readInteger<std::int64_t>);
    r.optional("rows", m.rows, readInteger<std::int64_t>);
    r.optional("cwd", m.cwd);
    r.optional("command", m.command);
    r.optional("terminal", m.terminal);
    r.optional("data", m.data, readBase64);
    r.optional("code", m.code, readInteger<std::int64_t>);
    r.optional("state", m.state);
    r.optional("message", m.message);
    r.optional("snapshot", m.snapshot, &EventSnapshot::read);
    r.optional("hosts", m.hosts, json::vector_of(&RemoteHost::read));
    r.optional("event", m.event, &EventEnvelope::read);
    r.optional("subscription", m.subscription);
    r.optional("instance", m.instance);
    r.optional("after_sequence", m.after_sequence, readInteger<std::uint64_t>);
    r.optional("missed", m.missed, readInteger<std::uint64_t>);
    r.optional("end", m.end, readInteger<std::uint64_t>);
    r.optional("since", m.since, readInteger<std::uint64_t>);
    r.optional("gap", m.gap);
    r.optional("sizes", m.sizes, json::vector_of(&WrittenSize::read));
    r.optional("mine", m.mine);
    r.optional("stale", m.stale);
    // The one 32-bit field: 2147483647 is accepted, while 2147483648 fails the message.
    r.optional("pid", m.pid, readInteger<std::int32_t>);
    r.optional("started_at", m.started_at);
    r.optional("tailscale", m.tailscale, &TailscaleDevice::read);
    r.optional("appearance", m.appearance, &MacAppearance::read);
    r.optional("devices", m.devices, json::vector_of(&PushDevice::read));
    r.optional("path", m.path);
    r.optional("call", m.call, readInteger<std::int64_t>);
    r.optional("action", m.action);
    r.optional("args", m.args, readArgs);
    r.optional("ok", m.ok);
    // Fields are filled only here; the calls above just pair keys with fields and converters. Past
    // this point the value is known to be an object.
    ORVANE_TRY(r.read(value));
    // The reader treats null and absent alike, so the difference has to be looked up in the tree
    // itself. {"owner":null} sets the flag; a missing key or any other value leaves it false.
    if (const json::Value* owner = value.find("owner"); owner && owner->is_null())
        m.sizeHasNoOwner = true;
    return m;
}

Result<Msg> Msg::decode(std::string_view text) {
    auto value = json::parse(text);
    if (!value) return value.error();
    // The record keeps its own copies, so it outlives both the parsed tree and `text`.
    return read(*value);
}

// Each test asks whether a field is present, not whether it is true or non-zero, so `ok` = false
// and `code` = 0 are still written. sizeHasNoOwner is not written, so it does not survive a round
// trip.
Result<json::Object> Msg::toJson() const {
    json::Object o;
    o.append("type", type);
    if (id) o.append("id", *id);
    if (protocol) o.append("protocol", *protocol);
    if (cols) o.append("cols", *cols);
    if (rows) o.append("rows", *rows);
    if (cwd) o.append("cwd", *cwd);
    if (command) o.append("command", json::Array(command->begin(), command->end()));
    if (terminal) o.append("terminal", *terminal);
    if (data) o.append("data", base64::encode(*data));
    if (code) o.append("code", *code);
    if (state) o.append("state", *state);
    if (message) o.append("message", *message);
    if (snapshot) o.append("snapshot", snapshot->toJson());
    if (hosts) {
        json::Array items;
        for (const RemoteHost& h : *hosts) items.push_back(h.toJson());
        o.append("hosts", std::move(items));
    }
    if (event) {
        // Unlike the snapshot, an event can fail to write, because its payload may hold a number
        // that is not finite.
        auto written = event->toJson();
        if (!written) return written.error();
        o.append("event", std::move(written).value());
    }
    if (subscription) o.append("subscription", *subscription);
    if (instance) o.append("instance", *instance);
    if (after_sequence) o.append("after_sequence", *after_sequence);
    if (missed) o.append("missed", *missed);
    if (end) o.append("end", *end);
    if (since) o.append("since", *since);
    if (gap) o.append("gap", *gap);
    if (sizes) {
        json::Array items;
        for (const WrittenSize& s : *sizes)
            items.push_back(s.toJson());
        o.append("sizes", std::move(items));
    }
    if (mine) o.append("mine", *mine);
    if (stale) o.append("stale", *stale);
    if (pid) o.append("pid", *pid);
    if (started_at) {
        // writeNumber needs a finite number, and this value does not pass through
        // JSONValue::toJson, which would have checked it. 12.0 is then written as 12, and 12.5 as
        // it is.
        if (!std::isfinite(*started_at)) return fail("cannot encode a number that is not finite");
        o.append("started_at", writeNumber(*started_at));
    }
    if (tailscale) o.append("tailscale", tailscale->toJson());
    if (appearance) o.append("appearance", appearance->toJson());
    if (devices) {
        json::Array items;
        for (const PushDevice& d : *devices) items.push_back(d.toJson());
        o.append("devices", std::move(items));
    }
    if (path) o.append("path", *path);
    if (call) o.append("call", *call);
    if (action) o.append("action", *action);
    if (args) {
        // Wrapping a copy of the map in a JSONValue reuses its recursive writer, including the
        // check for numbers that are not finite.
        auto written = JSONValue(*args).toJson();
        if (!written) return written.error();
        o.append("args", std::move(written).value());
    }
    if (ok) o.append("ok", *ok);
    return o;
}

// Gives the bare JSON text; the length prefix the socket needs comes from FrameDecoder::frame.
Result<std::string> Msg::encode() const {
    auto o = toJson();
    if (!o) return o.error();
    return json::write(json::Value(std::move(o).value()));
}

}  // namespace app
