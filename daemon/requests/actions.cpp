/*
 * Keeps a register of connected apps with the actions they offer, and carries an action call to
 * one app and its answer back to the requester. An app is identified by its reply queue. `run` has
 * send_call choose the app, send it a numbered message and store a one-shot slot under that
 * number; `answer` fills the slot when the app replies, while `run` waits on the other end against
 * a timer. The app list, the pending calls and both counters are shared and used under lock_,
 * which is not held while `run` waits.
 */
#include "daemon/requests/actions.h"

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <charconv>
#include <chrono>

#include "daemon/protocol/error_reply.h"
#include "support/quoted_text.h"

namespace actions {
namespace {

// The refusal in register_app spells this number out, so the two have to change together.
constexpr std::size_t kMaxActions = 64;
constexpr std::size_t kMaxLabelCharacters = 128;
constexpr std::uint64_t kDefaultTimeoutMs = 10000;
constexpr std::uint64_t kMaxTimeoutMs = 300000;
// Used both when no connected app offers an action and when the one app named by the caller offers
// none.
constexpr const char* kNotAllowed =
    "Orvane does not allow agents to control it. Turn on Settings → Integrations → Allow agents "
    "to control Orvane.";

// register_app admits only actions that pass this check, and `offers` relies on it: it reads the
// name without testing for null or type.
bool named_action(const json::Value& action) {
    if (!action.is_object()) return false;
    const json::Value* name = action.find("name");
    return name != nullptr && name->is_string() && !name->as_string().empty();
}

// The first `n` characters (Unicode scalar values) of valid UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t n) {
    // Each round steps over one lead byte and then its continuation bytes, which have the form
    // 10xxxxxx. For "aé" and n = 2 the index goes to 1 and then to 3, so the cut never falls
    // inside a character. The result is a view into `text`.
    std::size_t i = 0;
    while (i < text.size() && n > 0) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
        --n;
    }
    return text.substr(0, i);
}

// Only A to Z are folded; other bytes have to be equal. Texts of different length never match,
// because the four-iterator form of std::equal checks both ends.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

bool offers(const App& app, std::string_view action) {
    return std::any_of(app.actions.begin(), app.actions.end(),
                       [&](const json::Value& a) { return a.find("name")->as_string() == action; });
}

}  // namespace

// Takes no lock itself, so the caller must hold lock_. Apps are removed lazily, when the next
// registration, listing or call comes in; pending calls are left alone.
void Apps::drop_gone_apps() {
    std::erase_if(apps_, [](const App& app) { return app.queue.is_closed(); });
}

Result<std::string> Apps::register_app(const ReplyQueue& queue, std::string_view label,
                                       const json::Array& actions) {
    // Checked before anything is touched, so a refused registration leaves an earlier one from the
    // same queue as it was. An empty list is accepted: the app is then connected but offers
    // nothing.
    if (actions.size() > kMaxActions ||
        !std::all_of(actions.begin(), actions.end(), named_action)) {
        return fail("actions must be at most 64, each with a name");
    }
    std::lock_guard guard(lock_);
    drop_gone_apps();
    const std::string cut(first_characters(label, kMaxLabelCharacters));
    for (App& app : apps_) {
        // A known queue registering again replaces its label and actions but keeps its client
        // name, so a name handed out earlier still reaches the same app.
        if (app.queue.same_queue(queue)) {
            app.label = cut;
            app.actions = actions;
            return app.client;
        }
    }
    // The counter goes up only for a new queue, giving c1, c2 and so on. The names of apps that
    // have gone are not used again.
    apps_.push_back(App{"c" + std::to_string(++clients_), cut, actions, queue});
    return apps_.back().client;
}

json::Value Apps::list() {
    std::lock_guard guard(lock_);
    drop_gone_apps();
    json::Array entries;
    for (const App& app : apps_) {
        entries.push_back(json::Value(json::Object{
            {"actions", json::Value(app.actions)},
            {"client", json::Value(app.client)},
            {"enabled", json::Value(!app.actions.empty())},
            {"label", json::Value(app.label)},
        }));
    }
    return json::Value(std::move(entries));
}

bool Apps::answer(const ReplyQueue& queue, std::uint64_t call, Answer result) {
    std::lock_guard guard(lock_);
    const auto it = pending_.find(call);
    // The number alone is not enough: the answer has to come from the queue the call was sent to.
    // A wrong queue leaves the call pending, and a number already answered or forgotten gives
    // false.
    if (it == pending_.end() || !it->second.queue.same_queue(queue)) return false;
    it->second.slot.set(std::move(result));  // a run that stopped waiting ignores it
    pending_.erase(it);
    return true;
}

Result<Apps::Call> Apps::send_call(const std::optional<std::string>& client,
                                   const std::string& action, const json::Value& args) {
    std::lock_guard guard(lock_);
    drop_gone_apps();
    if (apps_.empty()) return fail("no Orvane app is connected to this server");

    // These pointers lead into apps_, so they hold only while the lock is kept and the list is not
    // changed.
    std::vector<const App*> candidates;
    for (const App& app : apps_) {
        // A given client matches a client name exactly or a label in any ASCII case, even if that
        // app offers nothing, so the refusal below can say why. Without one, only apps that offer
        // actions count. Labels need not be unique: "DESK" matches both "Desk" and "desk", which
        // ends in the error that lists the candidates.
        const bool chosen =
            client ? app.client == *client || equal_ignoring_ascii_case(app.label, *client)
                   : !app.actions.empty();
        if (chosen) candidates.push_back(&app);
    }
    if (candidates.empty()) {
        if (client) {
            return fail("no app client " + support::quoted(*client) +
                        "; run `orvane actions` to list them");
        }
        return fail(kNotAllowed);
    }
    if (candidates.size() > 1) {
        std::string names;
        for (const App* app : candidates) {
            if (!names.empty()) names += ", ";
            names += app->client + " (" + app->label + ")";
        }
        return fail("several Orvane apps are connected; pick one with -C: " + names);
    }
    const App& app = *candidates.front();
    // Reached only when the caller named the app, since the search without a client already leaves
    // out apps with no actions.
    if (app.actions.empty()) return fail(kNotAllowed);
    if (!offers(app, action)) {
        return fail(app.label + " has no action " + support::quoted(action) +
                    "; run `orvane actions` to list them");
    }

    // The number is used up even if the send fails, so the numbers an app sees may have gaps but
    // do not repeat.
    const std::uint64_t number = ++calls_;
    json::Value message(json::Object{
        {"action", json::Value(action)},
        {"args", args},
        {"call", json::Value(number)},
        {"type", json::Value("ui.action")},
    });
    // The message goes out before the call is stored, which works because lock_ is still held: a
    // quick reply has to wait in `answer` until the entry is there. A failed send returns with
    // nothing left in pending_.
    if (app.queue.try_send(message) != support::SendStatus::sent) {
        return fail("the Orvane app is busy; try again");
    }
    auto [slot, answer] = support::make_oneshot<Answer>();
    pending_.emplace(number, Pending{app.queue, std::move(slot)});
    return Call{number, std::move(answer)};
}

// Erasing a number that is no longer there does nothing, so this may follow an answer that has
// already removed the call.
void Apps::forget(std::uint64_t call) {
    std::lock_guard guard(lock_);
    pending_.erase(call);
}

// to_chars gives the shortest text that reads back as the same float: 1500 becomes "1.5" and 10000
// becomes "10". It writes no terminating zero, so the end comes from written.ptr.
std::string timeout_seconds_text(std::uint64_t milliseconds) {
    const float seconds = static_cast<float>(milliseconds) / 1000.0f;
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    return std::string(buffer, written.ptr);
}

// The parameters are taken by value because the coroutine outlives the call that starts it;
// references could dangle after the first suspension. The shared pointer keeps the register alive
// until the reply is made.
asio::awaitable<void> run(std::shared_ptr<Apps> apps, std::uint64_t id,
                          std::optional<std::string> client, std::string action, json::Value args,
                          std::optional<std::uint64_t> timeout_ms, ReplyQueue reply_to) {
    using namespace asio::experimental::awaitable_operators;
    // A missing timeout becomes 10000 ms, 0 becomes 1 ms and 900000 becomes 300000 ms.
    const std::uint64_t timeout =
        std::clamp<std::uint64_t>(timeout_ms.value_or(kDefaultTimeoutMs), 1, kMaxTimeoutMs);

    // Turns the three outcomes into a reply: no answer at all, a refusal with the app's message,
    // or success. It moves the message out, so it should be used once per answer.
    const auto answered = [id](std::optional<Answer>& answer) {
        if (!answer) return server::error(id, "the Orvane app went away");
        if (!answer->ok) return server::error(id, answer->message);
        return json::Value(json::Object{
            {"id", json::Value(id)},
            {"message", json::Value(std::move(answer->message))},
            {"type", json::Value("ui.actions.done")},
        });
    };

    json::Value reply;
    auto call = apps->send_call(client, action, args);
    if (!call.ok()) {
        reply = server::error(id, call.error());
    } else {
        asio::steady_timer timer(co_await asio::this_coro::executor,
                                 std::chrono::milliseconds(timeout));
        // The first wait to finish cancels the other. as_tuple delivers errors as values instead
        // of exceptions, so a wait that ends in an error also counts as finished. Index 0 is the
        // answer and 1 the timer.
        auto outcome = co_await (
            support::async_take(call->answer, asio::experimental::as_tuple(asio::use_awaitable)) ||
            timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
        if (outcome.index() == 0) {
            reply = answered(std::get<1>(std::get<0>(outcome)).value);
        } else {
            // The call is forgotten before the last look at the slot. After that `answer` can no
            // longer find the number, so the slot's state is final. In the other order an app
            // could be told that its answer was accepted while the requester gets a timeout.
            apps->forget(call->number);
            // An answer that arrived as the time ran out still wins.
            if (auto late = call->answer.try_take(); late.has_value()) {
                reply = answered(late.value);
            } else {
                reply = server::error(id, "the Orvane app did not answer within " +
                                              timeout_seconds_text(timeout) + "s");
            }
        }
    }
    // A connection that has ended drops the reply.
    co_await support::async_send(reply_to, std::move(reply),
                                 asio::experimental::as_tuple(asio::use_awaitable));
}

}  // namespace actions
