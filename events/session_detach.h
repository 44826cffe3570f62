// Taking a pane out of the place where it sits in a workspace, the step that
// "close", "hide", "float" and "dock" share. Used only by
// Dispatcher::command, on its working copy of a session.
#pragma once

#include <string_view>
#include <vector>

#include "events/event.h"
#include "events/session.h"
#include "support/result.h"

namespace events {

// Removes `block` from the hidden list (its first entry) or from its holding
// tab (the first tab, in tab order, that docks it or floats it), and repairs
// that tab: the first floating pane takes the place of the last docked one; a
// tab left with no pane at all is closed and the active tab moves to its
// neighbour; the selection and zoom leave with the pane. The session's
// `blocks` are not touched. Appends "window_closed" and "active_window_changed"
// to `events` as they happen. Fails with "unknown block", changing nothing,
// when the pane is in no place.
Result<void> detach(Session& session, std::string_view block,
                    std::vector<SessionEvent::Kind>& events);

}  // namespace events
