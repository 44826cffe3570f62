// The app's link to the daemon, without I/O: fed connection reports, bytes and
// time; gives frames to send (through ClientTransport) and delivers replies,
// the snapshot, events and pushes to its hooks.
//
// One connection at a time. Connecting: open, "hello" (protocol 2), then
// "events.subscribe_all" (subscription "app"), whose snapshot sets the cursor.
// A connect task that finds no daemon launches one once and tries 20 more
// times 0.1 s apart; a handshake unanswered after 5 s counts as a failed
// attempt, and such attempts are retried with a growing delay. A live
// connection that is lost fails every waiting request with "daemon
// disconnected" and connects again at once.
//
// Everything runs on one thread. Hooks and reply handlers are called
// synchronously and may call back into the client (a request from inside the
// snapshot hook is sent once the handshake has finished).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core/client/client_transport.h"
#include "app/core/client/daemon_error.h"
#include "app/core/client/event_cursor.h"
#include "app/core/client/event_envelope.h"
#include "app/core/client/event_snapshot.h"
#include "app/core/client/frame_decoder.h"
#include "app/core/client/json_value.h"
#include "app/core/client/msg.h"
#include "support/result.h"

namespace app {

class DaemonClientCore {
  public:
    using ReplyHandler = std::function<void(Result<Msg>)>;

    static constexpr const char* kSubscription = "app";
    static constexpr int kAttemptsAfterLaunch = 20;
    static constexpr std::chrono::milliseconds kRetryDelay{100};
    static constexpr std::chrono::milliseconds kHandshakeLimit{5000};
    static constexpr std::chrono::milliseconds kLongestRetryDelay{5000};

    struct Hooks {
        std::function<void()> onDisconnect = [] {};
        std::function<void(const EventSnapshot&)> onSnapshot = [](const EventSnapshot&) {};
        std::function<void(const EventEnvelope&)> onEvent = [](const EventEnvelope&) {};
        std::function<void(const std::string& terminal, const std::string& bytes,
                           std::optional<std::uint64_t> end)>
            onOutput = [](const std::string&, const std::string&, std::optional<std::uint64_t>) {};
        std::function<void(const std::string& terminal, std::int64_t cols, std::int64_t rows,
                           bool mine)>
            onSize = [](const std::string&, std::int64_t, std::int64_t, bool) {};
        std::function<void(const Msg&)> onAction = [](const Msg&) {};
        // Asked after each read the client took apart: true when output waits
        // unparsed beyond what the views take, and reading pauses until
        // resumeReading().
        std::function<bool()> outputBacklogged = [] { return false; };
        // The daemon skipped terminal pushes ("output.gap") for this connection.
        std::function<void()> onOutputGap = [] {};
        // `down` or `stale` changed (views observe both).
        std::function<void()> onStatus = [] {};
        // The connect task gave up, with the error waiting requests get: the
        // launch failure or the daemon's silence, for the person to see.
        std::function<void(const Error&)> onGiveUp = [](const Error&) {};
    };

    DaemonClientCore(ClientTransport& transport, std::string socketPath);
    DaemonClientCore(const DaemonClientCore&) = delete;
    DaemonClientCore& operator=(const DaemonClientCore&) = delete;

    Hooks& hooks() { return hooks_; }

    // Starts connecting unless a connect task exists and the client has not
    // given up.
    void start();

    // Requests: waits for a running connect task, then sends with the next id
    // and calls `handler` once with the reply, the daemon's error, or the
    // failure of the connection.
    void request(JSONValue::Object body, ReplyHandler handler);
    void request(Msg message, ReplyHandler handler);
    void snapshot(std::function<void(Result<EventSnapshot>)> handler);
    // Fire and forget; dropped silently unless live.
    void send(const Msg& message);

    // Reports from the transport.
    void connected(ConnectionId id);
    void received(ConnectionId id, std::string_view bytes);
    // The connection ended, or could not be made.
    void closed(ConnectionId id);
    // The transport would not talk to the peer it reached (see daemon_peer.h).
    void refused(ConnectionId id, Error why);
    // Time passed; runs whatever is due.
    void tick();
    // Reading paused for a backlog goes on (nothing happens when it is not
    // paused).
    void resumeReading();

    bool down() const { return down_; }
    bool stale() const { return stale_; }
    bool live() const { return live_; }
    bool readingPaused() const { return readingPaused_; }
    const EventCursor& cursor() const { return cursor_; }
    const std::string& socketPath() const { return socketPath_; }
    std::int64_t nextID() const { return nextID_; }
    std::size_t waitingRequests() const { return pending_.size(); }

  private:
    enum class Task { none, running, succeeded, failed };
    enum class Phase { idle, opening, hello, subscribe };
    // How an attempt failed: "unreachable" failures make the final message
    // "did not answer"; a daemon's own refusal is reported as it is.
    enum class Failure { unreachable, timedOut, refused };

    struct Waiter {
        Result<json::Object> body;
        ReplyHandler handler;
    };

    void beginAttempt();
    void attemptFailed(Failure kind, Error error);
    void finishTask(std::optional<Error> failure);
    void onHello(ConnectionId id, Result<Msg> reply);
    void onSubscribed(ConnectionId id, Result<Msg> reply);
    void submit(Result<json::Object> body, ReplyHandler handler);
    void proceed(Result<json::Object> body, ReplyHandler handler);
    void call(json::Object body, ConnectionId id, ReplyHandler handler);
    void dispatch(Msg msg);
    // Hands an output push in the daemon's own form to the output hook
    // through reused buffers; false for any other payload.
    bool dispatchOutput(std::string_view payload);
    void resync();
    void drop(ConnectionId id);
    void setDown(bool down);
    void armTimer();

    ClientTransport& transport_;
    std::string socketPath_;
    Hooks hooks_;

    bool down_ = false;
    bool stale_ = false;
    bool live_ = false;
    bool resyncing_ = false;
    bool readingPaused_ = false;
    ConnectionId conn_ = 0;
    ConnectionId lastConnection_ = 0;
    FrameDecoder decoder_;
    // The output hook's arguments, reused from message to message.
    std::string outputTerminal_;
    std::string outputBytes_;
    bool outputInUse_ = false;
    std::int64_t nextID_ = 1;
    std::map<std::int64_t, ReplyHandler> pending_;
    EventCursor cursor_;

    // The connect task.
    Task task_ = Task::none;
    Error taskError_;
    std::vector<Waiter> waiters_;
    Phase phase_ = Phase::idle;
    bool launched_ = false;
    int attempts_ = 0;  // attempts made after the launch
    int timeouts_ = 0;  // consecutive attempts whose handshake timed out
    bool handshakeTimedOut_ = false;
    std::optional<Error> lastRefusal_;
    std::optional<ClientClock::time_point> retryAt_;
    std::optional<ClientClock::time_point> handshakeDeadline_;
};

}  // namespace app
