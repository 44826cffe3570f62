/*
 * Reads and writes the daemon's model as a tree: a snapshot holds sessions, a session holds
 * windows and blocks, and a window may hold floating panes. Reading hands nested records to their
 * own read, so one bad pane deep down fails the whole snapshot and no partial model comes back.
 * Writing walks the same tree but returns plain values, with no way to report a failure. The keys
 * in a read and its toJson must stay the same, or a written snapshot no longer reads back.
 */
#include "app/core/client/event_snapshot.h"

#include "app/core/client/json_value.h"
#include "app/core/client/wire_integer.h"
#include "support/json/struct_reader.h"

namespace app {

Result<FloatingPane> FloatingPane::read(const json::Value& value) {
    FloatingPane f;
    json::StructReader r("FloatingPane");
    r.required("block_id", f.blockID);
    r.required("frame", f.frame);
    // The calls above only tell the reader where each key goes; `f` is filled here, so it must not
    // be used before this succeeds.
    ORVANE_TRY(r.read(value));
    return f;
}

json::Value FloatingPane::toJson() const {
    json::Array numbers;
    // writeNumber expects finite numbers. Whole ones become integer literals, so {0, 0.25, 1, 0.5}
    // is written as [0, 0.25, 1, 0.5] and not with 0.0 or 1.0.
    for (double d : frame) numbers.push_back(writeNumber(d));
    json::Object o;
    o.append("block_id", blockID);
    o.append("frame", std::move(numbers));
    return o;
}

Result<WindowSnapshot> WindowSnapshot::read(const json::Value& value) {
    WindowSnapshot w;
    json::StructReader r("WindowSnapshot");
    r.required("window_id", w.windowID);
    r.required("label", w.label);
    r.required("layout", w.layout, &Layout::read);
    r.required("selected_block", w.selectedBlock);
    r.optional("zoomed_block", w.zoomedBlock);
    r.optional("floating", w.floating, json::vector_of(&FloatingPane::read));
    ORVANE_TRY(r.read(value));
    return w;
}

json::Value WindowSnapshot::toJson() const {
    json::Object o;
    o.append("window_id", windowID);
    o.append("label", label);
    o.append("layout", layout.toJson());
    o.append("selected_block", selectedBlock);
    if (zoomedBlock) o.append("zoomed_block", *zoomedBlock);
    // An empty list is written as [], an absent one leaves the key out, so the two stay distinct
    // when read back.
    if (floating) {
        json::Array panes;
        for (const FloatingPane& f : *floating) panes.push_back(f.toJson());
        o.append("floating", std::move(panes));
    }
    return o;
}

Result<SessionSnapshot> SessionSnapshot::read(const json::Value& value) {
    SessionSnapshot s;
    json::StructReader r("SessionSnapshot");
    r.required("session_id", s.sessionID);
    r.required("label", s.label);
    r.optional("remote", s.remote, &RemoteHost::read);
    r.required("revision", s.revision, readInteger<std::uint64_t>);
    r.optional("active_window", s.activeWindow);
    r.required("windows", s.windows, json::vector_of(&WindowSnapshot::read));
    r.required("blocks", s.blocks, json::map_of(&BlockSnapshot::read));
    r.optional("hidden", s.hidden);
    ORVANE_TRY(r.read(value));
    return s;
}

json::Value SessionSnapshot::toJson() const {
    json::Object o;
    o.append("session_id", sessionID);
    o.append("label", label);
    if (remote) o.append("remote", remote->toJson());
    o.append("revision", revision);
    if (activeWindow) o.append("active_window", *activeWindow);
    json::Array windows_;
    for (const WindowSnapshot& w : windows) windows_.push_back(w.toJson());
    o.append("windows", std::move(windows_));
    json::Object blocks_;
    // The map iterates in key order, so equal sessions give their blocks in the same order.
    for (const auto& [id, block] : blocks) blocks_.append(id, block.toJson());
    o.append("blocks", std::move(blocks_));
    if (hidden) o.append("hidden", json::Array(hidden->begin(), hidden->end()));
    return o;
}

Result<EventSnapshot> EventSnapshot::read(const json::Value& value) {
    EventSnapshot s;
    json::StructReader r("EventSnapshot");
    r.required("protocol", s.protocolVersion, readInteger<std::int64_t>);
    r.required("instance", s.instance);
    // This is where an EventCursor picks up the stream: after a snapshot at 41, follows() accepts
    // only event 42 of the same instance.
    r.required("sequence", s.sequence, readInteger<std::uint64_t>);
    r.required("sessions", s.sessions, json::map_of(&SessionSnapshot::read));
    ORVANE_TRY(r.read(value));
    return s;
}

json::Value EventSnapshot::toJson() const {
    json::Object o;
    o.append("protocol", protocolVersion);
    o.append("instance", instance);
    o.append("sequence", sequence);
    json::Object sessions_;
    for (const auto& [id, session] : sessions) sessions_.append(id, session.toJson());
    o.append("sessions", std::move(sessions_));
    return o;
}

}  // namespace app
