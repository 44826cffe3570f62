// The "ui." requests answered inline: the app's appearance shared with every
// client, and the registry side of agent UI actions (register, list, and the
// app's answer to a call). Pasted images: daemon/requests/paste_image.h; the relay of
// a run: actions::run.
#pragma once

#include <optional>

#include "daemon/protocol/request.h"
#include "daemon/requests/actions.h"
#include "support/json/value.h"

namespace pty {
class Terminals;
}

namespace server {

json::Value ui_appearance(pty::Terminals& terminals, const Request::UiAppearance& request);
// `queue` is the registering connection's outgoing-message queue.
json::Value ui_actions_register(actions::Apps& apps, const actions::ReplyQueue& queue,
                                const Request::UiActionsRegister& request);
json::Value ui_actions_list(actions::Apps& apps, const Request::UiActionsList& request);
// No reply for a result sent without `id`.
std::optional<json::Value> ui_action_result(actions::Apps& apps, const actions::ReplyQueue& queue,
                                            const Request::UiActionResult& request);

}  // namespace server
