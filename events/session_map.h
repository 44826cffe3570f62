// The body of the layout file: every workspace by id.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "events/session.h"
#include "support/json/value.h"
#include "support/result.h"

namespace events {

// Ordered by the byte order of the ids.
using SessionMap = std::map<std::string, Session>;

// Compact text: {"<id>":<session>,…} in id order, "{}" when empty, nothing
// after the closing brace (not even a line feed).
void write_session_map(const SessionMap& sessions, std::string& out);
std::string write_session_map(const SessionMap& sessions);

// Reads the whole buffer: one JSON object of sessions, then only spaces,
// tabs, carriage returns and line feeds. A session id given twice keeps its
// later entry. One bad record fails the whole read; the error ends with
// " at line N column M".
Result<SessionMap> parse_session_map(std::string_view text);
// The same from a parsed document or value.
Result<SessionMap> read_session_map(const json::Value& value);

}  // namespace events
