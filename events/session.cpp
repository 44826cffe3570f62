/*
 * Converts a workspace to a JSON value or compact text and back, handing panes, tabs and the
 * remote host to their own converters. The two writers list the fields separately, ascending for
 * the value and in declaration order for the text, so a new field must be added to both and to
 * read_session(). The text writer appends to one buffer throughout, so its statements must run in
 * output order.
 */
#include "events/session.h"

#include <utility>

#include "events/record_text.h"
#include "support/json/decode.h"
#include "support/json/read_text.h"
#include "support/json/struct_reader.h"
#include "support/json/writer.h"

namespace events {

json::Value to_value(const Session& session) {
    json::Object blocks;
    // The map iterates in ascending byte order of the ids, so plain appends leave this object's
    // keys sorted too.
    for (const auto& [id, block] : session.blocks)
        blocks.append(id, to_value(block));
    json::Object o;
    o.append("active_window", session.active_window);
    o.append("blocks", std::move(blocks));
    if (!session.hidden.empty()) {
        o.append("hidden",
                 json::array_of(session.hidden, [](const std::string& id) { return id; }));
    }
    o.append("label", session.label);
    if (session.remote) o.append("remote", to_value(*session.remote));
    o.append("revision", session.revision);
    o.append("session_id", session.session_id);
    o.append("windows",
             json::array_of(session.windows, [](const Window& w) { return to_value(w); }));
    return o;
}

void write_text(const Session& session, std::string& out) {
    RecordText t(out);
    json::write_string(session.session_id, t.key("session_id"));
    json::write_string(session.label, t.key("label"));
    if (session.remote) write_text(*session.remote, t.key("remote"));
    t.key("revision") += std::to_string(session.revision);
    // This reference, like `windows`, `blocks` and `hidden` below, is `out` itself under another
    // name; each one marks whose value is being written.
    std::string& active = t.key("active_window");
    if (session.active_window) {
        json::write_string(*session.active_window, active);
    } else {
        active += "null";
    }
    std::string& windows = t.key("windows");
    windows += '[';
    for (std::size_t i = 0; i < session.windows.size(); ++i) {
        if (i > 0) windows += ',';
        write_text(session.windows[i], windows);
    }
    windows += ']';
    std::string& blocks = t.key("blocks");
    blocks += '{';
    // RecordText places commas between its own keys alone, so the nested object needs its own
    // flag: no panes give {}, and two give one comma between them.
    bool first = true;
    for (const auto& [id, block] : session.blocks) {
        if (!first) blocks += ',';
        first = false;
        json::write_string(id, blocks);
        blocks += ':';
        write_text(block, blocks);
    }
    blocks += '}';
    if (!session.hidden.empty()) {
        std::string& hidden = t.key("hidden");
        hidden += '[';
        for (std::size_t i = 0; i < session.hidden.size(); ++i) {
            if (i > 0) hidden += ',';
            json::write_string(session.hidden[i], hidden);
        }
        hidden += ']';
    }
    t.close();
}

Result<Session> read_session(const json::Value& value) {
    Session session;
    json::StructReader r("Session");
    r.required("session_id", session.session_id);
    r.required("label", session.label);
    r.optional("remote", session.remote, read_remote_host);
    r.required("revision", session.revision);
    r.optional("active_window", session.active_window);
    r.required("windows", session.windows, json::vector_of(read_window));
    r.required("blocks", session.blocks, json::map_of(read_block));
    // The writers omit this key for an empty list, so its absence has to read back as one.
    r.defaulted("hidden", session.hidden);
    ORVANE_TRY(r.read(value));
    return session;
}

Result<Session> parse_session(std::string_view text) {
    return json::read_text(text, read_session);
}

}  // namespace events
