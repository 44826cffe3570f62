/*
 * Turns layout, preview, resume and status requests into calls on the terminal table or its
 * dispatcher, and the outcome into a reply. The handlers that open panes fill in spawn options and
 * share one spawn call and one reply builder. The others check their input first and touch the
 * model only when the checks have passed, so a refused request returns its error before any
 * change.
 */
#include "daemon/requests/layout_requests.h"

#include "daemon/protocol/error_reply.h"
#include "daemon/terminals/pty.h"
#include "events/status_report.h"

namespace server {

json::Value ok_reply(std::uint64_t id) {
    return json::Value(json::Object{{"id", json::Value(id)}, {"type", json::Value("ok")}});
}

// The result is dereferenced only after the error case has returned; the tab and split handlers
// both end here.
json::Value spawn_reply(std::uint64_t id, const Result<std::string>& terminal) {
    if (!terminal.ok()) return error(id, terminal.error());
    return json::Value(json::Object{
        {"id", json::Value(id)},
        {"terminal", json::Value(*terminal)},
        {"type", json::Value("spawned")},
    });
}

// Two steps in a fixed order: open a replacement shell if the float needs one, then apply the
// command. If the shell cannot be opened, the command is not applied and the pane stays docked.
json::Value layout_command(pty::Terminals& terminals, const Request::Layout& request) {
    // Floating a tab's only docked pane would leave the tab empty: a shell
    // opens beside it first, with the floating pane's size.
    if (const auto* floated = std::get_if<events::Command::Float>(&request.command.op);
        floated && terminals.dispatcher().sole_docked(floated->session, floated->block)) {
        // Read before the command runs. When the table knows no size for the pane, the shell opens
        // at 80 columns by 24 rows.
        const auto size = terminals.size(floated->block);
        pty::SpawnOptions options;
        options.session = floated->session;
        options.label = "Terminal";
        options.split = floated->block;
        options.cols = size ? size->cols : 80;
        options.rows = size ? size->rows : 24;
        if (auto opened = terminals.spawn_at(options); !opened.ok()) {
            return error(request.id, opened.error());
        }
    }
    if (auto applied = terminals.command(request.command); !applied.ok()) {
        return error(request.id, applied.error());
    }
    return ok_reply(request.id);
}

// The split option is left unset, which is what sets this apart from the split handler.
json::Value layout_tab(pty::Terminals& terminals, const Request::Tab& request) {
    pty::SpawnOptions options;
    options.session = request.session;
    options.label = request.label;
    options.cwd = request.cwd;
    options.command = request.command;
    options.parent = request.parent;
    options.cols = request.cols;
    options.rows = request.rows;
    return spawn_reply(request.id, terminals.spawn_at(options));
}

// The request's block becomes the pane to split, along the requested axis. The label is fixed,
// whereas a tab takes its label from the request.
json::Value layout_split(pty::Terminals& terminals, const Request::Split& request) {
    pty::SpawnOptions options;
    options.session = request.session;
    options.label = "Terminal";
    options.cwd = request.cwd;
    options.command = request.command;
    options.split = request.block;
    options.axis = request.axis;
    options.parent = request.parent;
    options.cols = request.cols;
    options.rows = request.rows;
    return spawn_reply(request.id, terminals.spawn_at(options));
}

json::Value layout_preview(pty::Terminals& terminals, const Request::Preview& request) {
    // The empty test must come first, because front() on an empty string is undefined. "" and
    // "notes.txt" are refused, "/tmp/notes.txt" passes; whether the file exists is not checked
    // here.
    if (request.path.empty() || request.path.front() != '/') {
        return error(request.id, "path must be absolute");
    }
    if (auto target = terminals.dispatcher().validate_target(request.session, request.block);
        !target.ok()) {
        return error(request.id, target.error());
    }
    // The event names only the block, so the pairing of session and block has to be validated
    // before this point.
    terminals.dispatcher().terminal_event(
        request.block,
        events::TerminalEvent{events::TerminalEvent::PreviewRequested{request.path}});
    return ok_reply(request.id);
}

json::Value layout_resume(pty::Terminals& terminals, const Request::LayoutResume& request) {
    // The agent and session are checked while the value is built, so a bad pair is refused before
    // the dispatcher is asked to store anything.
    auto resume = events::Resume::make(request.agent, request.session);
    if (!resume.ok()) return error(request.id, resume.error());
    if (auto stored = terminals.dispatcher().set_resume(request.block, std::move(*resume));
        !stored.ok()) {
        return error(request.id, stored.error());
    }
    return ok_reply(request.id);
}

json::Value status_report(pty::Terminals& terminals, const Request::StatusReport& request) {
    // Target and body are both evaluated before either is judged. When both are bad, the target's
    // error is the one reported.
    const auto target = terminals.dispatcher().validate_target(request.session, request.block);
    auto report = events::status::parse(request.body);
    if (!target.ok()) return error(request.id, target.error());
    if (!report) return error(request.id, "not a valid OSC 7501 report");
    terminals.dispatcher().report(request.block, std::move(*report));
    return ok_reply(request.id);
}

}  // namespace server
