#include "events/resume.h"

#include <cstdint>

#include "events/record_text.h"
#include "support/json/read_text.h"
#include "support/json/struct_reader.h"

namespace events {
namespace {

constexpr std::size_t kMaxSessionBytes = 128;

bool session_byte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

void append_hex(std::uint32_t n, std::string& out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char buf[8];
    int len = 0;
    do {
        buf[len++] = kDigits[n & 0xF];
        n >>= 4;
    } while (n != 0);
    while (len > 0)
        out += buf[--len];
}

// The agent as a quoted string for the error text: quote and backslash get a
// backslash, control characters (C0, DEL and C1) are escaped so that whatever
// a client sent cannot disturb the reply or a log line that shows it.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t escaped = 0x110000;  // none
        if (c < 0x20 || c == 0x7F) {
            escaped = c;
        } else if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                escaped = next;
                ++i;
            }
        }
        if (escaped == 0x110000) {
            if (c == '"' || c == '\\') out += '\\';
            out += static_cast<char>(c);
            continue;
        }
        switch (escaped) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case 0:
                out += "\\0";
                break;
            default:
                out += "\\u{";
                append_hex(escaped, out);
                out += '}';
        }
    }
    out += '"';
    return out;
}

}  // namespace

Result<void> Resume::check(std::string_view agent, std::string_view session) {
    if (agent != "codex" && agent != "claude") {
        return fail("cannot resume " + quoted(agent) + " sessions");
    }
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
