/*
 * Writes the session map by appending text straight to a buffer, and reads it back through
 * read_session_map, which parse_session_map also uses, so text and parsed values meet the same
 * per-session reader.
 */
#include "events/session_map.h"

#include "support/json/decode.h"
#include "support/json/read_text.h"
#include "support/json/writer.h"

namespace events {

void write_session_map(const SessionMap& sessions, std::string& out) {
    out += '{';
    // Commas go before every entry but the first, so an empty map gives "{}".
    bool first = true;
    for (const auto& [id, session] : sessions) {
        if (!first) out += ',';
        first = false;
        json::write_string(id, out);
        out += ':';
        write_text(session, out);
    }
    out += '}';
}

std::string write_session_map(const SessionMap& sessions) {
    std::string out;
    write_session_map(sessions, out);
    return out;
}

Result<SessionMap> read_session_map(const json::Value& value) {
    return json::map_of(read_session)(value);
}

Result<SessionMap> parse_session_map(std::string_view text) {
    return json::read_text(text, read_session_map);
}

}  // namespace events
