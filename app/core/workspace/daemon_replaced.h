// What the window says when the daemon it follows was replaced by a new one
// (it died and was started again, or was restarted): the terminals of the
// old daemon went with it, and so did the programs running in them. The
// window keeps the notice until the person dismisses it.
#pragma once

#include <map>
#include <string>

#include "app/core/client/event_snapshot.h"
#include "app/core/panes/pane_meta.h"

namespace app {

// `before` is the old daemon's last snapshot and `metas` the panes as the
// window showed them. Panes are named by what ran in them (ranInPane) and where
// ("Claude Code ~/src"), in the order of their workspaces and tabs; panes
// whose program had already ended are left out.
std::string daemonReplacedNotice(const EventSnapshot& before,
                                 const std::map<std::string, PaneMeta>& metas);

}  // namespace app
