// How to resume the coding agent that ran in a pane.
#pragma once

#include <string>
#include <string_view>

#include "support/json/value.h"
#include "support/result.h"

namespace events {

struct Resume {
    std::string agent;    // "codex" or "claude"
    std::string session;  // the agent's own session id

    // A Resume of copies of both texts, or "cannot resume \"<agent>\" sessions"
    // / "invalid agent session id". The agent is checked first.
    static Result<Resume> make(std::string_view agent, std::string_view session);

    // The checks of make() on a record that did not come through it (one read
    // from the layout file, which the reader takes as stored).
    static Result<void> check(std::string_view agent, std::string_view session);
    Result<void> check() const { return check(agent, session); }

    // The shell command that resumes the agent's session. The session id goes
    // in unquoted: only ids that pass check() are safe to hand to a shell.
    std::string command() const;

    friend bool operator==(const Resume&, const Resume&) = default;
};

// Value form (keys ascending) and compact text form (declaration order).
json::Value to_value(const Resume& resume);
void write_text(const Resume& resume, std::string& out);

// Reads a Resume from a parsed document or value; does not apply check().
Result<Resume> read_resume(const json::Value& value);
// The same from JSON text; errors end with " at line N column M".
Result<Resume> parse_resume(std::string_view text);

}  // namespace events
