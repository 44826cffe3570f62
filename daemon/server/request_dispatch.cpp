/*
 * Routes one JSON frame from a client to the code that answers it. request() tells terminal
 * messages from typed requests, decodes the latter and picks a family coroutine by the prefix of
 * the type name; the family finds the request's alternative in the variant and calls its handler.
 * Handlers run on the spot, are awaited, or go to the blocking pool, and an alternative that no
 * branch takes ends in not_available(). An empty reply means there is nothing to send now: either
 * no answer is due, or it comes later on the outgoing queue.
 */
#include "daemon/server/request_dispatch.h"

#include <asio/this_coro.hpp>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "daemon/protocol/error_reply.h"
#include "daemon/protocol/protocol.h"
#include "daemon/requests/actions.h"
#include "daemon/requests/host_requests.h"
#include "daemon/requests/layout_requests.h"
#include "daemon/requests/paste_image.h"
#include "daemon/requests/push_requests.h"
#include "daemon/requests/server_requests.h"
#include "daemon/requests/ui_requests.h"
#include "daemon/server/blocking_pool.h"
#include "daemon/terminals/pty.h"
#include "daemon/terminals/terminal_messages.h"
#include "events/snapshot.h"

namespace server {

namespace {

using Reply = std::optional<json::Value>;

// The answer of a family whose work is not in the daemon yet: an error that
// names the request, never a pretended success.
Reply not_available(const Request& request) {
    auto id = request.id();
    if (!id) return std::nullopt;  // a ui.action.result without id is never answered
    std::string text = "`";
    text += request.type_name();
    text += "` is not available yet";
    return error(*id, text);
}

// Blocking work whose reply is built on the pool; a job that did not finish
// answers with its failure.
template <typename F>
asio::awaitable<Reply> blocking_reply(std::uint64_t id, F body) {
    // An error in `outcome` means the job itself did not finish. A failure that the body reports
    // in its own reply arrives as a normal outcome and is passed on unchanged.
    auto outcome = co_await run_blocking(std::move(body));
    if (!outcome) co_return error(id, outcome.error());
    co_return std::move(*outcome);
}

// Handles a frame that is not a typed request. The work runs on the blocking pool, so the job owns
// the decoded message and takes its own copies of the terminals and client values instead of
// referring to the context.
asio::awaitable<Reply> terminal_message(const json::Value& frame, RequestContext& context) {
    auto message = protocol::decode_msg(frame);
    if (!message) co_return message_error(frame, message.error());
    // A named lambda, not a temporary inside the co_await expression: GCC 12
    // corrupted the captured strings of the temporary form.
    auto perform = [message = std::move(*message), terminals = context.terminals,
                    client = context.client] { return reply(message, terminals, client); };
    auto outcome = co_await run_blocking(std::move(perform));
    // A job that did not finish is not answered.
    if (!outcome) co_return std::nullopt;
    co_return std::move(*outcome);
}

}  // namespace

// Both parameters are references held across suspension, so the caller must keep the frame and the
// context alive until the reply is there. A missing type, one that is not a string, and a string
// that names no request all take the terminal message path.
asio::awaitable<Reply> request(const json::Value& frame, RequestContext& context) {
    const json::Value* type = frame.find("type");
    if (!type || !type->is_string() || !is_request_type(type->as_string()))
        co_return co_await terminal_message(frame, context);

    auto decoded = decode_request(frame);
    if (!decoded) co_return request_error(frame, decoded.error());

    // The view points into `frame`, not into `decoded`, so moving the decoded request away below
    // does not touch it. The prefixes include the dot and none begins another, so their order does
    // not matter. A request type with none of these prefixes falls through to server_request().
    const std::string_view name = type->as_string();
    if (name.starts_with("events."))
        co_return co_await events_request(std::move(*decoded), context);
    if (name.starts_with("layout."))
        co_return co_await layout_request(std::move(*decoded), context);
    if (name.starts_with("status."))
        co_return co_await status_request(std::move(*decoded), context);
    if (name.starts_with("hosts.")) co_return co_await hosts_request(std::move(*decoded), context);
    if (name.starts_with("ui.")) co_return co_await ui_request(std::move(*decoded), context);
    if (name.starts_with("push.")) co_return co_await push_request(std::move(*decoded), context);
    co_return co_await server_request(std::move(*decoded), context);
}

// Answers the subscription requests and the snapshot. After the executor is fetched nothing
// suspends, so the lookup in the subscription map and the change that follows it happen in one
// step of the connection's task, and iterators stay usable in between.
asio::awaitable<Reply> events_request(Request request, RequestContext& context) {
    const auto executor = co_await asio::this_coro::executor;
    auto& dispatcher = context.terminals->dispatcher();
    auto installed = [&](Install install) -> Reply {
        // The parameter hides the function of the same name, hence the qualified call.
        return server::install(executor, std::move(install), dispatcher, context.subscriptions,
                               context.deliveries, context.subscription_counter);
    };
    // The visitor takes the alternative by mutable reference, so the branches can move the strings
    // and the filter out of `request`, which this coroutine owns.
    co_return std::visit(
        [&](auto& r) -> Reply {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, Request::Subscribe>) {
                return installed({r.id, std::move(r.subscription), std::move(r.filter), false});
            } else if constexpr (std::is_same_v<T, Request::SubscribeAll>) {
                // Subscribing to everything is an ordinary install with a default-constructed
                // filter.
                return installed({r.id, std::move(r.subscription), events::Filter{}, false});
            } else if constexpr (std::is_same_v<T, Request::Resync>) {
                auto found = context.subscriptions.find(r.subscription);
                if (found == context.subscriptions.end()) return error(r.id, kUnknownSubscription);
                // A resync carries no filter of its own here: it reuses the one stored under the
                // subscription's name, passed without a move so that the entry keeps it. The last
                // flag is true on this branch and false on the two above.
                return installed({r.id, std::move(r.subscription), found->second.filter, true});
            } else if constexpr (std::is_same_v<T, Request::Unsubscribe>) {
                auto found = context.subscriptions.find(r.subscription);
                if (found == context.subscriptions.end()) return error(r.id, kUnknownSubscription);
                // A second unsubscribe with the same name finds no entry and gets the
                // unknown-subscription error, not another ok.
                context.subscriptions.erase(found);
                json::Object ok;
                ok.set("id", r.id);
                ok.set("type", "ok");
                return ok;
            } else if constexpr (std::is_same_v<T, Request::Snapshot>) {
                json::Object reply;
                reply.set("id", r.id);
                reply.set("snapshot", events::to_value(dispatcher.snapshot()));
                reply.set("type", "events.snapshot");
                return reply;
            } else {
                return not_available(request);
            }
        },
        request.kind);
}

// The first three kinds go to the blocking pool, while preview and resume run directly on the
// connection's executor and hold up its other work until they return. The request is taken by
// value so that it lives in the coroutine's frame while a job is awaited.
asio::awaitable<Reply> layout_request(Request request, RequestContext& context) {
    const auto& terminals = context.terminals;
    if (auto* command = std::get_if<Request::Layout>(&request.kind)) {
        // The job gets its own copy of the terminals pointer and owns the command, so it needs
        // nothing from this frame. Moving the command out leaves its integer id readable for the
        // call below; the tab and split branches work the same way.
        auto perform = [terminals, command = std::move(*command)] {
            return layout_command(*terminals, command);
        };
        co_return co_await blocking_reply(command->id, std::move(perform));
    }
    if (auto* tab = std::get_if<Request::Tab>(&request.kind)) {
        auto perform = [terminals, tab = std::move(*tab)] { return layout_tab(*terminals, tab); };
        co_return co_await blocking_reply(tab->id, std::move(perform));
    }
    if (auto* split = std::get_if<Request::Split>(&request.kind)) {
        auto perform = [terminals, split = std::move(*split)] {
            return layout_split(*terminals, split);
        };
        co_return co_await blocking_reply(split->id, std::move(perform));
    }
    if (auto* preview = std::get_if<Request::Preview>(&request.kind))
        co_return layout_preview(*terminals, *preview);
    if (auto* resume = std::get_if<Request::LayoutResume>(&request.kind))
        co_return layout_resume(*terminals, *resume);
    co_return not_available(request);
}

// The report is handled without suspending, so its reply is ready when this coroutine first
// returns.
asio::awaitable<Reply> status_request(Request request, RequestContext& context) {
    if (auto* report = std::get_if<Request::StatusReport>(&request.kind))
        co_return status_report(*context.terminals, *report);
    co_return not_available(request);
}

// The list and its edits answer on the spot. The tailnet and vms lookups are awaited and need just
// the request's id, while the service request also gets the outgoing queue.
asio::awaitable<Reply> hosts_request(Request request, RequestContext& context) {
    auto& terminals = *context.terminals;
    if (auto* r = std::get_if<Request::HostsList>(&request.kind)) co_return hosts_list(terminals, *r);
    if (auto* r = std::get_if<Request::HostsAdd>(&request.kind)) co_return hosts_add(terminals, *r);
    if (auto* r = std::get_if<Request::HostsUpdate>(&request.kind))
        co_return hosts_update(terminals, *r);
    if (auto* r = std::get_if<Request::HostsRemove>(&request.kind))
        co_return hosts_remove(terminals, *r);
    if (auto* r = std::get_if<Request::HostsTailnet>(&request.kind))
        co_return co_await hosts_tailnet(r->id);
    if (auto* r = std::get_if<Request::HostsVms>(&request.kind)) co_return co_await hosts_vms(r->id);
    if (auto* r = std::get_if<Request::HostsService>(&request.kind))
        co_return co_await hosts_service(terminals, *r, context.outgoing);
    co_return not_available(request);
}

// All but the run request are answered directly. Registering and returning a result also pass the
// outgoing queue, which lets the handler know which connection is speaking.
asio::awaitable<Reply> ui_request(Request request, RequestContext& context) {
    auto& terminals = *context.terminals;
    actions::Apps& apps = *terminals.apps();
    if (auto* r = std::get_if<Request::UiAppearance>(&request.kind))
        co_return ui_appearance(terminals, *r);
    if (auto* r = std::get_if<Request::UiPasteImage>(&request.kind))
        co_return paste_image_reply(r->id, r->data);
    if (auto* r = std::get_if<Request::UiActionsRegister>(&request.kind))
        co_return ui_actions_register(apps, context.outgoing, *r);
    if (auto* r = std::get_if<Request::UiActionsList>(&request.kind))
        co_return ui_actions_list(apps, *r);
    if (auto* r = std::get_if<Request::UiActionResult>(&request.kind))
        co_return ui_action_result(apps, context.outgoing, *r);
    // Awaiting the run here would keep this connection from reading further frames, among them a
    // ui.action.result. The task may outlive this coroutine, so it is handed the value of apps()
    // rather than the local `apps` reference, and the strings are moved into it. With
    // asio::detached, nobody here learns how it ended.
    if (auto* r = std::get_if<Request::UiActionsRun>(&request.kind)) {
        // The relay answers on the outgoing queue; this connection goes on meanwhile.
        asio::co_spawn(
            co_await asio::this_coro::executor,
            actions::run(terminals.apps(), r->id, std::move(r->client), std::move(r->action),
                         json::Value(std::move(r->args)), r->timeout_ms, context.outgoing),
            asio::detached);
        co_return std::nullopt;
    }
    co_return not_available(request);
}

// These handlers run to their end without suspending, on the connection's executor.
asio::awaitable<Reply> push_request(Request request, RequestContext& context) {
    auto& terminals = *context.terminals;
    if (auto* r = std::get_if<Request::PushRegister>(&request.kind))
        co_return push_register(terminals, *r);
    if (auto* r = std::get_if<Request::PushUnregister>(&request.kind))
        co_return push_unregister(terminals, *r);
    if (auto* r = std::get_if<Request::PushList>(&request.kind)) co_return push_list(terminals, *r);
    co_return not_available(request);
}

// Takes each request type that no prefix in request() claimed, so a new family without a branch
// there ends in the not-available error below.
asio::awaitable<Reply> server_request(Request request, RequestContext& context) {
    if (auto* r = std::get_if<Request::ServerStatus>(&request.kind)) co_return server_status(*r);
    // Listening is given the terminals pointer itself, not a reference to the object as most
    // handlers here are, and takes over the request's contents.
    if (auto* r = std::get_if<Request::ServerListen>(&request.kind))
        co_return co_await server_listen(context.terminals, std::move(*r));
    if (auto* r = std::get_if<Request::ServerLogout>(&request.kind))
        co_return co_await server_logout(*r);
    co_return not_available(request);
}

}  // namespace server
