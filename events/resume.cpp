/*
 * Turns an agent name and a session id into the shell command that resumes the session, and moves
 * the pair to and from JSON. make() runs check() before it builds a record, while read_resume()
 * takes the two strings as they come, so a record that was read needs check() before command().
 */
#include "events/resume.h"

#include <cstdint>

#include "events/record_text.h"
#include "support/json/read_text.h"
#include "support/json/struct_reader.h"
#include "support/quoted_text.h"

namespace events {
namespace {

constexpr std::size_t kMaxSessionBytes = 128;

// None of these characters has a special meaning to a shell, which is what lets command() insert
// the id without quotes.
bool session_byte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

}  // namespace

Result<void> Resume::check(std::string_view agent, std::string_view session) {
    if (agent != "codex" && agent != "claude") {
        return fail("cannot resume " + support::quoted(agent) + " sessions");
    }
    // The length counts bytes: an id of 128 passes, one of 129 fails.
    if (session.empty() || session.size() > kMaxSessionBytes) {
        return fail("invalid agent session id");
    }
    for (char c : session) {
        if (!session_byte(static_cast<unsigned char>(c))) return fail("invalid agent session id");
    }
    return {};
}

Result<Resume> Resume::make(std::string_view agent, std::string_view session) {
    ORVANE_TRY(check(agent, session));
    return Resume{std::string(agent), std::string(session)};
}

std::string Resume::command() const {
    if (agent == "codex") return "codex resume " + session;
    // Every agent other than "codex" ends up here, so the choice relies on check() admitting just
    // two names.
    return "claude --resume " + session;
}

json::Value to_value(const Resume& resume) {
    json::Object o;
    o.append("agent", resume.agent);
    o.append("session", resume.session);
    return o;
}

void write_text(const Resume& resume, std::string& out) {
    RecordText t(out);
    json::write_string(resume.agent, t.key("agent"));
    json::write_string(resume.session, t.key("session"));
    t.close();
}

Result<Resume> read_resume(const json::Value& value) {
    Resume resume;
    json::StructReader r("Resume");
    r.required("agent", resume.agent);
    r.required("session", resume.session);
    ORVANE_TRY(r.read(value));
    return resume;
}

Result<Resume> parse_resume(std::string_view text) {
    return json::read_text(text, read_resume);
}

}  // namespace events
