// The app action registry: desktop apps register the user-interface actions
// they let agents drive; other clients list and run them. A run is relayed to
// the one app that offers the action as a "ui.action" call on the app's reply
// queue, and the app's "ui.action.result" is relayed back as the run's reply.
//
// One registry per daemon, next to the terminal table. Its one lock is held
// briefly by each operation and never across a wait.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/bounded_queue.h"
#include "support/json/value.h"
#include "support/oneshot.h"
#include "support/result.h"

namespace actions {

// A connection's queue of messages written to its client in order; also the
// identity of an app. Closed once the connection has ended.
using ReplyQueue = support::BoundedSender<json::Value>;

// What an app answered to a call: its message, as success or failure.
struct Answer {
    bool ok = false;
    std::string message;
};

struct App {
    std::string client;  // "c1", "c2", …
    std::string label;
    json::Array actions;
    ReplyQueue queue;
};

class Apps {
  public:
    // The app's client id; the same connection registering again keeps its id
    // and place and replaces its label and actions.
    Result<std::string> register_app(const ReplyQueue& queue, std::string_view label,
                                     const json::Array& actions);
    // The list entries, in order of first registration.
    json::Value list();
    // True when `call` was waiting for the app behind `queue` and is now answered.
    bool answer(const ReplyQueue& queue, std::uint64_t call, Answer result);

    // A call sent to the chosen app and waiting for its answer.
    struct Call {
        std::uint64_t number = 0;
        support::OneshotReceiver<Answer> answer;
    };
    // Chooses the app and sends it the call; the failure text is the run's reply.
    Result<Call> send_call(const std::optional<std::string>& client, const std::string& action,
                           const json::Value& args);
    // The run stopped waiting: the call can no longer be answered.
    void forget(std::uint64_t call);

  private:
    struct Pending {
        ReplyQueue queue;
        support::OneshotSender<Answer> slot;
    };
    void drop_gone_apps();

    std::mutex lock_;
    std::vector<App> apps_;
    std::map<std::uint64_t, Pending> pending_;
    std::uint64_t clients_ = 0;
    std::uint64_t calls_ = 0;
};

// A run of "ui.actions.run": sends the call, waits for the answer at most
// `timeout_ms` (10 s when absent, 1 ms to 300 s), and puts exactly one reply
// for request `id` on `reply_to`.
asio::awaitable<void> run(std::shared_ptr<Apps> apps, std::uint64_t id,
                          std::optional<std::string> client, std::string action, json::Value args,
                          std::optional<std::uint64_t> timeout_ms, ReplyQueue reply_to);

// "10", "0.5", "300": the timeout as the run's error text shows it.
std::string timeout_seconds_text(std::uint64_t milliseconds);

}  // namespace actions
