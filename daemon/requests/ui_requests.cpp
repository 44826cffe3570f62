/*
 * Passes each decoded "ui." request to shared state, the terminal table or the app registry, and
 * wraps what comes back in a JSON reply that repeats the request's ID. Nothing is kept here
 * between calls.
 */
#include "daemon/requests/ui_requests.h"

#include "daemon/protocol/error_reply.h"
#include "daemon/requests/layout_requests.h"
#include "daemon/terminals/pty.h"

namespace server {

json::Value ui_appearance(pty::Terminals& terminals, const Request::UiAppearance& request) {
    // Without a value this is a pure query. The reply reads the table after the set, so it shows
    // the new value.
    if (request.appearance) terminals.set_appearance(*request.appearance);
    return json::Value(json::Object{
        {"appearance", terminals.appearance()},
        {"id", json::Value(request.id)},
        {"type", json::Value("ui.appearance")},
    });
}

json::Value ui_actions_register(actions::Apps& apps, const actions::ReplyQueue& queue,
                                const Request::UiActionsRegister& request) {
    auto client = apps.register_app(queue, request.label, request.actions);
    if (!client.ok()) return error(request.id, client.error());
    return json::Value(json::Object{
        {"client", json::Value(std::move(*client))},
        {"id", json::Value(request.id)},
        {"type", json::Value("ui.actions.registered")},
    });
}

json::Value ui_actions_list(actions::Apps& apps, const Request::UiActionsList& request) {
    return json::Value(json::Object{
        {"clients", apps.list()},
        {"id", json::Value(request.id)},
        {"type", json::Value("ui.actions.list")},
    });
}

std::optional<json::Value> ui_action_result(actions::Apps& apps, const actions::ReplyQueue& queue,
                                            const Request::UiActionResult& request) {
    // Delivered before the ID is looked at, so a result sent without one still reaches the
    // registry.
    const bool answered = apps.answer(queue, request.call, {request.ok, request.message});
    if (!request.id) return std::nullopt;
    return answered ? ok_reply(*request.id) : error(*request.id, "unknown call");
}

}  // namespace server
