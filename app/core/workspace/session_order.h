// The order in which workspaces are listed and stepped through: local ones
// first by their labels in file-manager order, then the remote ones grouped
// by host name and ordered by label as plain text.
#pragma once

#include <string_view>
#include <vector>

#include "app/core/client/event_snapshot.h"

namespace app {

// Code-point order of the canonical (NFC) forms: case-sensitive, not localized.
int plainCompare(std::string_view a, std::string_view b);

// `sorted`: every workspace, already in label order (`Workspace::sessions`).
std::vector<const SessionSnapshot*> orderSessions(std::vector<const SessionSnapshot*> sorted);

}  // namespace app
