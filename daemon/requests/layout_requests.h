// The requests that change the workspace model and open panes
// ("layout.command", "layout.tab", "layout.split"), show a file beside a
// pane ("layout.preview"), record how a pane's agent resumes
// ("layout.resume") and deliver an agent's status report over the socket
// ("status.report"). Each returns its reply, "ok" or an error reply.
//
// The first three block (they open panes or hang up closed ones) and run on
// the blocking pool; the others run inline.
#pragma once

#include <cstdint>
#include <string>

#include "daemon/protocol/request.h"
#include "support/json/value.h"
#include "support/result.h"

namespace pty {
class Terminals;
}

namespace server {

// {"id","type":"ok"}.
json::Value ok_reply(std::uint64_t id);
// {"id","terminal","type":"spawned"} with the new terminal, or the error reply.
json::Value spawn_reply(std::uint64_t id, const Result<std::string>& terminal);

json::Value layout_command(pty::Terminals& terminals, const Request::Layout& request);
json::Value layout_tab(pty::Terminals& terminals, const Request::Tab& request);
json::Value layout_split(pty::Terminals& terminals, const Request::Split& request);
json::Value layout_preview(pty::Terminals& terminals, const Request::Preview& request);
json::Value layout_resume(pty::Terminals& terminals, const Request::LayoutResume& request);
json::Value status_report(pty::Terminals& terminals, const Request::StatusReport& request);

}  // namespace server
