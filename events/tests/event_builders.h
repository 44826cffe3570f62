// Events and status reports built in one line, for tests.
#pragma once

#include <string>
#include <utility>

#include "events/event.h"
#include "events/status_report.h"

namespace events::testing {

inline Event session(std::string id, SessionEvent::Kind kind) {
    return Event{Event::OfSession{std::move(id), SessionEvent{std::move(kind)}}};
}
// The creator name is fixed here and appears in the JSON, so tests comparing written terminal
// events must expect this same text.
inline Event terminal(std::string session_id, std::string block_id, TerminalEvent::Kind kind) {
    return Event{Event::OfTerminal{std::move(session_id),
                                   std::move(block_id),
                                   "com.quarrybright.terminal",
                                   {},
                                   TerminalEvent{std::move(kind)}}};
}
inline Event server(ServerEvent::Kind kind) {
    return Event{Event::OfServer{ServerEvent{std::move(kind)}}};
}

// Sets the state alone. The optional fields stay unset and are left out when written, so the
// blocked case reads {"state":"blocked"}. An empty id is valid and names a record of its own.
inline status::Report update(std::string id, status::State state) {
    status::Record record;
    record.state = state;
    return status::Report{status::Report::Update{std::move(id), std::move(record)}};
}

}  // namespace events::testing
