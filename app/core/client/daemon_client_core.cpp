/*
 * Keeps one connection to the daemon and carries requests, replies, output and events over it.
 * start() runs a connect task: open, hello, subscribe, with retries through attemptFailed until
 * the client is live or gives up. Requests made meanwhile wait in waiters_; sent ones wait in
 * pending_ under their id until dispatch or drop answers them. Losing a live connection starts a
 * new task. Hooks and handlers may call back in, so the connection id is checked again after them.
 */
#include "app/core/client/daemon_client_core.h"

#include <algorithm>
#include <utility>

#include "app/core/client/output_message.h"
#include "support/base64.h"
#include "support/json/writer.h"

namespace app {

namespace {

// A body that cannot be written becomes an error in the Result, which travels on to the request's
// handler.
Result<json::Object> bodyOf(const JSONValue::Object& body) {
    auto written = JSONValue(body).toJson();
    if (!written) return written.error();
    return std::move(written).value().as_object();
}

}  // namespace

DaemonClientCore::DaemonClientCore(ClientTransport& transport, std::string socketPath)
    : transport_(transport), socketPath_(std::move(socketPath)) {}

// --- connect task ---------------------------------------------------------

void DaemonClientCore::start() {
    // Calling this again while connecting or connected changes nothing. After a give-up down_ is
    // set, so a fresh task begins with its counters at zero.
    if (task_ != Task::none && !down_) return;
    setDown(false);
    task_ = Task::running;
    launched_ = false;
    attempts_ = 0;
    timeouts_ = 0;
    lastRefusal_.reset();
    beginAttempt();
}

void DaemonClientCore::beginAttempt() {
    retryAt_.reset();
    // Each attempt gets a new id, so late reports about an earlier connection no longer match
    // conn_ and are ignored.
    const ConnectionId id = ++lastConnection_;
    conn_ = id;
    readingPaused_ = false;
    decoder_.clear();
    phase_ = Phase::opening;
    handshakeDeadline_ = transport_.now() + kHandshakeLimit;
    armTimer();
    // Comes last, so that a transport reporting back from inside open() finds the phase and the
    // deadline already set.
    transport_.open(id, socketPath_);
}

// The first failure of a task launches the daemon, and later ones only wait and retry. If
// kAttemptsAfterLaunch were 3, there would be one try before the launch and three after it.
void DaemonClientCore::attemptFailed(Failure kind, Error error) {
    if (task_ != Task::running) return;
    // A timeout in the hello or subscribe phase arrives here as a lost connection, because tick()
    // ends it through drop(). The flag turns it back into a timeout, so that the delay grows.
    if (handshakeTimedOut_) kind = Failure::timedOut;
    phase_ = Phase::idle;
    handshakeDeadline_.reset();
    // A connection whose handshake failed is given up at once; nothing it
    // delivers later is looked at.
    if (conn_ != 0 && !live_) {
        // conn_ is cleared before close(), so a report made from inside that call is ignored.
        const ConnectionId id = std::exchange(conn_, 0);
        decoder_.clear();
        transport_.close(id);
    }
    // Only a refusal by the latest attempt is kept. The final error then gives its reason instead
    // of saying that the daemon did not answer.
    if (kind == Failure::refused) {
        lastRefusal_ = std::move(error);
    } else {
        lastRefusal_.reset();
    }
    // Counts timeouts in a row; another kind of failure sets it back to zero.
    timeouts_ = kind == Failure::timedOut ? timeouts_ + 1 : 0;

    if (!launched_) {
        launched_ = true;
        auto launched = transport_.launch();
        // If the daemon cannot even be started, the task ends here without a retry.
        if (!launched) {
            setDown(true);
            finishTask(launched.error());
            return;
        }
    } else if (attempts_ >= kAttemptsAfterLaunch) {
        setDown(true);
        finishTask(lastRefusal_ ? *lastRefusal_
                                : DaemonError(daemon_error::didNotAnswer(socketPath_)));
        return;
    }
    // A daemon that accepts but does not answer is given more time on each
    // try instead of being hammered every 0.1 s.
    auto delay = kRetryDelay;
    // Doubles once per timeout in a row: from 0.1 s, one timeout gives 0.2 s and two give 0.4 s,
    // up to the longest delay.
    for (int i = 0; i < timeouts_ && delay < kLongestRetryDelay; ++i) delay *= 2;
    delay = std::min(delay, kLongestRetryDelay);
    ++attempts_;
    retryAt_ = transport_.now() + delay;
    armTimer();
}

void DaemonClientCore::finishTask(std::optional<Error> failure) {
    task_ = failure ? Task::failed : Task::succeeded;
    taskError_ = failure.value_or(Error());
    retryAt_.reset();
    handshakeDeadline_.reset();
    armTimer();
    // The list is taken out first, so a handler that makes a new request cannot change it during
    // the walk.
    std::vector<Waiter> waiting = std::exchange(waiters_, {});
    for (Waiter& w : waiting) {
        // Read anew for each waiter, since a handler may have called start(). The rest then go to
        // proceed(), which refuses them while nothing is live.
        if (task_ == Task::failed) {
            w.handler(taskError_);
        } else {
            proceed(std::move(w.body), std::move(w.handler));
        }
    }
    // Skipped when a handler above has already begun a new task.
    if (task_ == Task::failed) hooks_.onGiveUp(taskError_);
}

void DaemonClientCore::connected(ConnectionId id) {
    // The phase test lets a connection be reported as made only once, so a second hello is never
    // sent.
    if (id != conn_ || phase_ != Phase::opening) return;
    phase_ = Phase::hello;
    json::Object hello;
    hello.append("type", "hello");
    hello.append("protocol", 2);
    call(std::move(hello), id, [this, id](Result<Msg> reply) { onHello(id, std::move(reply)); });
}

void DaemonClientCore::onHello(ConnectionId id, Result<Msg> reply) {
    if (!reply) {
        // The message text tells the two failures apart: drop() fails handlers with kDisconnected,
        // and other errors are taken as the daemon's own refusal.
        const bool lost = reply.error().message == daemon_error::kDisconnected;
        attemptFailed(lost ? Failure::unreachable : Failure::refused, reply.error());
        return;
    }
    if (id != conn_) return;
    if (reply->type != "hello_ok" || reply->protocol != std::int64_t{2}) {
        attemptFailed(Failure::refused, DaemonError(std::string(daemon_error::kRequiresProtocol2)));
        return;
    }
    // A daemon that does not send the flag counts as stale.
    const bool stale = reply->stale.value_or(true);
    if (stale != stale_) {
        stale_ = stale;
        hooks_.onStatus();
    }
    phase_ = Phase::subscribe;
    json::Object subscribe;
    subscribe.append("type", "events.subscribe_all");
    subscribe.append("subscription", kSubscription);
    call(std::move(subscribe), id,
         [this, id](Result<Msg> reply) { onSubscribed(id, std::move(reply)); });
}

void DaemonClientCore::onSubscribed(ConnectionId id, Result<Msg> reply) {
    if (!reply) {
        const bool lost = reply.error().message == daemon_error::kDisconnected;
        attemptFailed(lost ? Failure::unreachable : Failure::refused, reply.error());
        return;
    }
    if (id != conn_) return;
    if (!reply->snapshot) {
        attemptFailed(Failure::refused,
                      DaemonError(std::string(daemon_error::kSubscriptionMissingSnapshot)));
        return;
    }
    // Set before the hook, so that the next event is checked against this snapshot.
    cursor_ = EventCursor{reply->snapshot->instance, reply->snapshot->sequence};
    // Runs before the client is live: a request made from the hook waits for
    // this connect task, which ends right below.
    hooks_.onSnapshot(*reply->snapshot);
    // The hook may have ended this connection, and then it must not be marked live.
    if (id != conn_) return;
    phase_ = Phase::idle;
    // Must come before finishTask(), which sends the waiting requests through proceed(), and that
    // refuses them while live_ is false.
    live_ = true;
    setDown(false);
    finishTask(std::nullopt);
}

void DaemonClientCore::tick() {
    const auto now = transport_.now();
    if (handshakeDeadline_ && now >= *handshakeDeadline_ && phase_ != Phase::idle) {
        handshakeDeadline_.reset();
        handshakeTimedOut_ = true;
        // No request is waiting before the hello, so the attempt is failed directly.
        if (phase_ == Phase::opening) {
            attemptFailed(Failure::timedOut, DaemonError(daemon_error::didNotAnswer(socketPath_)));
        } else {
            // Fails the waiting hello or subscription, and with it the attempt.
            drop(conn_);
        }
        handshakeTimedOut_ = false;
    }
    if (retryAt_ && now >= *retryAt_ && task_ == Task::running) {
        retryAt_.reset();
        beginAttempt();
    }
    armTimer();
}

// One timer serves both the retry and the handshake limit: the earlier one is asked for, and with
// neither set the transport gets no deadline.
void DaemonClientCore::armTimer() {
    std::optional<ClientClock::time_point> next = retryAt_;
    if (handshakeDeadline_ && (!next || *handshakeDeadline_ < *next)) next = handshakeDeadline_;
    transport_.wakeAt(next);
}

void DaemonClientCore::setDown(bool down) {
    // The status hook runs only on a real change.
    if (down_ == down) return;
    down_ = down;
    hooks_.onStatus();
}

// --- requests ---------------------------------------------------------------

void DaemonClientCore::request(JSONValue::Object body, ReplyHandler handler) {
    submit(bodyOf(body), std::move(handler));
}

void DaemonClientCore::request(Msg message, ReplyHandler handler) {
    submit(message.toJson(), std::move(handler));
}

// While connecting, the request waits; after a give-up it gets the stored error at once. With a
// body that failed to convert, the error is still delivered through the handler.
void DaemonClientCore::submit(Result<json::Object> body, ReplyHandler handler) {
    if (task_ == Task::running) {
        waiters_.push_back(Waiter{std::move(body), std::move(handler)});
        return;
    }
    if (task_ == Task::failed) {
        handler(taskError_);
        return;
    }
    proceed(std::move(body), std::move(handler));
}

// The snapshot goes to the handler alone; cursor_ does not move and onSnapshot is not called.
void DaemonClientCore::snapshot(std::function<void(Result<EventSnapshot>)> handler) {
    request(JSONValue::Object{{"type", "events.snapshot"}},
            [handler = std::move(handler)](Result<Msg> reply) {
                if (!reply) return handler(reply.error());
                if (!reply->snapshot) {
                    return handler(DaemonError(std::string(daemon_error::kSnapshotMissingState)));
                }
                handler(std::move(*reply->snapshot));
            });
}

void DaemonClientCore::proceed(Result<json::Object> body, ReplyHandler handler) {
    // Checked before the body, so without a connection a bad body is also answered with
    // kNotConnected.
    if (!live_ || conn_ == 0) {
        handler(DaemonError(std::string(daemon_error::kNotConnected)));
        return;
    }
    if (!body) {
        handler(body.error());
        return;
    }
    call(std::move(body).value(), conn_, std::move(handler));
}

// Also serves the hello and the subscription, which are sent before the client is live. That is
// why it checks the connection id and not live_.
void DaemonClientCore::call(json::Object body, ConnectionId id, ReplyHandler handler) {
    if (conn_ == 0 || id != conn_) {
        handler(DaemonError(std::string(daemon_error::kNotConnected)));
        return;
    }
    const std::int64_t requestID = nextID_++;
    body.set("id", requestID);
    std::string frame = FrameDecoder::frame(json::write(json::Value(std::move(body))));
    // Stored before the write: if the transport closes the connection from inside write(), drop()
    // finds the handler and fails it.
    pending_.emplace(requestID, std::move(handler));
    transport_.write(id, frame);
}

// Carries no id and expects no reply. A message is silently left out when the client is not live
// or the text cannot be made.
void DaemonClientCore::send(const Msg& message) {
    if (!live_ || conn_ == 0) return;
    auto text = message.encode();
    if (!text) return;
    transport_.write(conn_, FrameDecoder::frame(*text));
}

// --- incoming ---------------------------------------------------------------

void DaemonClientCore::received(ConnectionId id, std::string_view bytes) {
    if (id != conn_ || id == 0) return;
    decoder_.append(bytes);
    for (;;) {
        // There are three outcomes: an error means broken framing and ends the connection, an
        // empty result means more bytes are needed, and otherwise there is one payload. Two and a
        // half frames give two dispatches, and the half waits in the decoder.
        auto payload = decoder_.next();
        if (!payload) {
            drop(id);
            return;
        }
        if (!*payload) break;
        if (!dispatchOutput(**payload)) {
            auto msg = Msg::decode(**payload);
            if (!msg) {
                drop(id);
                return;
            }
            dispatch(std::move(msg).value());
        }
        // A hook or handler may have ended this connection.
        if (id != conn_) return;
    }
    // The daemon's writes wait in the socket while the views catch up; it
    // tells the client of anything it had to drop meanwhile ("output.gap").
    if (!readingPaused_ && hooks_.outputBacklogged()) {
        readingPaused_ = true;
        transport_.pauseReading(id, true);
    }
}

void DaemonClientCore::resumeReading() {
    if (!readingPaused_) return;
    readingPaused_ = false;
    if (conn_ != 0) transport_.pauseReading(conn_, false);
}

// A short way for output messages that skips the general decoding and reuses the same buffers.
// False means "not handled here", and received() then decodes the payload in full.
bool DaemonClientCore::dispatchOutput(std::string_view payload) {
    // A hook that comes back here finds the buffers in use: the general
    // path then serves it.
    if (outputInUse_) return false;
    const auto text = matchOutputMessage(payload);
    if (!text) return false;
    // Sized for the largest possible result, then cut to the real one: 8 characters can hold 6
    // bytes, but with "==" at the end they hold 4.
    outputBytes_.resize(base64::decoded_capacity(text->data.size()));
    const auto size = base64::decode_into(text->data, outputBytes_);
    // Bad Base64 is refused by the general path, word for word.
    if (!size) return false;
    outputBytes_.resize(*size);
    outputTerminal_.assign(text->terminal);
    outputInUse_ = true;
    // Frees the buffers however the hook is left, by an exception too.
    struct Release {
        bool& inUse;
        ~Release() { inUse = false; }
    } release{outputInUse_};
    hooks_.onOutput(outputTerminal_, outputBytes_, text->end);
    return true;
}

void DaemonClientCore::dispatch(Msg msg) {
    if (msg.id) {
        auto waiting = pending_.find(*msg.id);
        if (waiting != pending_.end()) {
            // Taken out of pending_ before it is called, because the handler may send requests or
            // drop the connection, and both change the map.
            ReplyHandler handler = std::move(waiting->second);
            pending_.erase(waiting);
            if (msg.type == "error") {
                handler(DaemonError(msg.message.value_or(std::string(daemon_error::kDaemonError))));
            } else {
                handler(std::move(msg));
            }
            return;
        }
    }
    if (msg.type == "output" && msg.terminal && msg.data) {
        hooks_.onOutput(*msg.terminal, *msg.data, msg.end);
    } else if (msg.type == "size" && msg.terminal && msg.cols && msg.rows) {
        // A size nobody holds (its owner released it) is the app's to set, like
        // its own: pinning the view to it would leave a pane that comes back
        // into the window at its old size until it is clicked.
        hooks_.onSize(*msg.terminal, *msg.cols, *msg.rows,
                      msg.mine.value_or(true) || msg.sizeHasNoOwner);
    } else if (msg.type == "events.event" && msg.event) {
        // An event that does not follow the cursor is not passed on; the snapshot fetched by
        // resync() takes its place.
        if (cursor_.follows(msg.event->instance, msg.event->sequence)) {
            cursor_.sequence = msg.event->sequence;
            hooks_.onEvent(*msg.event);
        } else {
            resync();
        }
    } else if (msg.type == "ui.action") {
        hooks_.onAction(msg);
    } else if (msg.type == "output.gap") {
        hooks_.onOutputGap();
        resync();
    } else if (msg.type == "events.gap") {
        resync();
    }
}

void DaemonClientCore::resync() {
    // One resync at a time: further gaps noticed while it runs return here, so a burst of them
    // costs one request.
    if (resyncing_ || !live_) return;
    resyncing_ = true;
    const ConnectionId id = conn_;
    request(JSONValue::Object{{"type", "events.resync"}, {"subscription", kSubscription}},
            [this, id](Result<Msg> reply) {
                if (reply && reply->snapshot) {
                    cursor_ = EventCursor{reply->snapshot->instance, reply->snapshot->sequence};
                    // Cleared before the hook, so that a resync asked for from inside it can
                    // start.
                    resyncing_ = false;
                    hooks_.onSnapshot(*reply->snapshot);
                    return;
                }
                resyncing_ = false;
                setDown(true);
                // Dropping a live connection connects again. When the request
                // failed because its connection was lost, a new one may
                // already be connecting: that one is left alone.
                if (conn_ == id) drop(id);
            });
}

void DaemonClientCore::closed(ConnectionId id) {
    // drop() also calls close() on the transport, which must therefore accept it for a connection
    // it has itself reported as ended.
    drop(id);
}

void DaemonClientCore::refused(ConnectionId id, Error why) {
    // Counts only before the connection is made; later refusals come as replies to the hello or
    // the subscription.
    if (id == 0 || id != conn_ || phase_ != Phase::opening) return;
    attemptFailed(Failure::refused, std::move(why));
}

// Clears the connection before anything is called, so a nested closed() or drop() for the same id
// returns at the first line.
void DaemonClientCore::drop(ConnectionId id) {
    if (id == 0 || id != conn_) return;
    const bool wasLive = live_;
    // Copied now, because start() below sets the phase for the next connection.
    const Phase phase = phase_;
    conn_ = 0;
    live_ = false;
    readingPaused_ = false;
    decoder_.clear();
    transport_.close(id);
    // Swapped out, so that only the old connection's requests are failed and not those sent on a
    // new one.
    std::map<std::int64_t, ReplyHandler> failed = std::exchange(pending_, {});

    if (wasLive) {
        setDown(true);
        hooks_.onDisconnect();
        task_ = Task::none;
        // Starts before the old handlers are failed, so a request they make again waits for the
        // new connection instead of being refused.
        start();
    }
    for (auto& [requestID, handler] : failed) {
        handler(DaemonError(std::string(daemon_error::kDisconnected)));
    }
    // A connection that never got as far as the hello has no request to fail.
    if (!wasLive && phase == Phase::opening) {
        attemptFailed(Failure::unreachable, DaemonError(daemon_error::didNotAnswer(socketPath_)));
    }
}

}  // namespace app
