// The status record an agent reports for itself, with its state and the kind
// of wait a blocked agent is in. Kept per pane and carried by the layout file,
// snapshots and status events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json/value.h"
#include "support/result.h"

namespace events::status {

enum class State : std::uint8_t { Idle, Working, Done, Blocked, Error };

enum class Kind : std::uint8_t { Permission, Question, Auth };

// Names used in payloads and in JSON: "idle", "working", "done", "blocked",
// "error"; "permission", "question", "auth".
std::string_view name(State state);
std::string_view name(Kind kind);
std::optional<State> state_named(std::string_view text);
std::optional<Kind> kind_named(std::string_view text);

struct Record {
    State state = State::Idle;
    std::optional<Kind> kind;              // only with Blocked when parsed
    std::optional<std::uint8_t> progress;  // percent; parsed only with Working/Blocked
    std::optional<std::string> app;
    std::optional<std::string> title;
    std::optional<std::string> msg;

    friend bool operator==(const Record&, const Record&) = default;
};

// JSON forms. State and Kind are their names as strings. A Record is an
// object whose absent optional members are left out; its value form has the
// keys in ascending order, its text form (compact, no white space) in
// declaration order: state, kind, progress, app, title, msg.
json::Value to_value(State state);
json::Value to_value(Kind kind);
json::Value to_value(const Record& record);
void write_text(State state, std::string& out);
void write_text(Kind kind, std::string& out);
void write_text(const Record& record, std::string& out);

// Readers take any key order, skip unknown keys, read null as absent, and
// refuse a repeated or missing "state" and names outside the lists. Stored
// records are taken as they stand: none of a payload's limits are checked.
Result<State> read_state(const json::Value& value);
Result<Kind> read_kind(const json::Value& value);
Result<Record> read_record(const json::Value& value);
// The same from JSON text; errors end with " at line N column M".
Result<Record> parse_record(std::string_view text);

}  // namespace events::status
