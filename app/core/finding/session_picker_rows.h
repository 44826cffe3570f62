// The rows of the session picker for a query: the shown workspaces, the saved
// hosts without a workspace, then "New Session" and "Add Remote Host…".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/client/event_snapshot.h"
#include "app/core/workspace/remote_host.h"

namespace app {

struct SessionPickerRows {
    std::vector<const SessionSnapshot*> sessions;
    std::vector<const RemoteHost*> hosts;

    std::size_t count() const { return sessions.size() + hosts.size() + 2; }
    std::size_t newSessionRow() const { return sessions.size() + hosts.size(); }
    std::size_t addHostRow() const { return newSessionRow() + 1; }
};

// `ordered`: the store's workspaces in display order; `all`: the snapshot's
// workspaces; `saved`: the saved hosts. The query is used as typed.
SessionPickerRows sessionPickerRows(const std::vector<const SessionSnapshot*>& ordered,
                                    const std::vector<const SessionSnapshot*>& all,
                                    const std::vector<RemoteHost>& saved, std::string_view query);

// "host", or "host:port" off port 22.
std::string hostDisplayText(const RemoteHost& host);

}  // namespace app
