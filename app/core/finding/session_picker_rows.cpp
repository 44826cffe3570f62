/*
 * Filters workspaces and saved hosts with one folded query, keeping the order of the lists passed
 * in. The result holds pointers: the hosts point into `saved` itself, so that vector must outlive
 * the rows and not be resized meanwhile.
 */
#include "app/core/finding/session_picker_rows.h"

#include <algorithm>

#include "app/core/finding/text_match.h"

namespace app {

SessionPickerRows sessionPickerRows(const std::vector<const SessionSnapshot*>& ordered,
                                    const std::vector<const SessionSnapshot*>& all,
                                    const std::vector<RemoteHost>& saved, std::string_view query) {
    SessionPickerRows rows;
    const FoldedQuery folded(query);
    for (const SessionSnapshot* s : ordered)
        if (folded.foundIn(s->label) || (s->remote && folded.foundIn(s->remote->hostname)))
            rows.sessions.push_back(s);
    for (const RemoteHost& host : saved) {
        // A host with a workspace is reached through that workspace's row.
        const bool hasWorkspace = std::any_of(
            all.begin(), all.end(),
            [&](const SessionSnapshot* s) { return s->remote && s->remote->id == host.id; });
        // The check ran over `all`, not over the rows just chosen, so a host stays out even when
        // its workspace does not match the query.
        if (!hasWorkspace && (folded.foundIn(host.label) || folded.foundIn(host.hostname)))
            rows.hosts.push_back(&host);
    }
    return rows;
}

std::string hostDisplayText(const RemoteHost& host) {
    if (host.port == 22) return host.hostname;
    return host.hostname + ":" + std::to_string(host.port);
}

}  // namespace app
