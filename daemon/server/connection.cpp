#include "daemon/server/connection.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "daemon/protocol/error_reply.h"
#include "daemon/protocol/protocol.h"
#include "daemon/protocol/request.h"
#include "daemon/protocol/version.h"
#include "daemon/server/awaited_tuple.h"
#include "daemon/server/broadcast_routing.h"
#include "daemon/server/connected.h"
#include "daemon/server/frame_reader.h"
#include "daemon/server/frame_writer.h"
#include "daemon/server/parked_delivery.h"
#include "daemon/server/request_dispatch.h"
#include "daemon/server/stale.h"
#include "daemon/server/subscription.h"
#include "daemon/terminals/pty.h"
#include "daemon/terminals/terminal_messages.h"
#include "support/bounded_queue.h"
#include "support/broadcast_async.h"
#include "support/json/utf8.h"

namespace server {

namespace {

using Socket = Stream;

constexpr std::size_t kIncomingCapacity = 32;
// Broadcast messages gathered into one write; a pass stops taking more once
// either bound is reached, so other sources get their turn and a client that
// stops reading holds back at most one batch besides its mailbox.
constexpr std::size_t kBatchMessages = 256;
constexpr std::size_t kBatchBytes = 256 * 1024;

using awaited::kTuple;

json::Value user_name() {
    const char* user = std::getenv("USER");
    if (!user || !json::is_valid_utf8(user)) return json::Value();
    return json::Value(std::string(user));
}

json::Value hello_ok(std::uint64_t id, std::uint32_t protocol) {
    json::Object reply;
    reply.set("id", id);
    reply.set("protocol", protocol);
    reply.set("stale", startup::stale());
    reply.set("type", "hello_ok");
    reply.set("user", user_name());
    reply.set("version", startup::kVersion);
    return reply;
}

// The hello's protocol when the first frame is a hello naming 1 or 2.
std::optional<std::uint32_t> hello_protocol(const json::Value& frame) {
    auto message = protocol::decode_msg(frame);
    if (!message) return std::nullopt;
    const auto* hello = std::get_if<protocol::Msg::Hello>(&message->kind);
    if (!hello || (hello->protocol != 1 && hello->protocol != 2)) return std::nullopt;
    return hello->protocol;
}

void report_failure(const char* task, std::exception_ptr failure) {
    if (!failure) return;
    try {
        std::rethrow_exception(failure);
    } catch (const std::system_error& e) {
        if (e.code() == asio::error::operation_aborted) return;
        std::fprintf(stderr, "orvane-daemon %s failed: %s\n", task, e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane-daemon %s failed: %s\n", task, e.what());
    } catch (...) {
        std::fprintf(stderr, "orvane-daemon %s failed\n", task);
    }
}

// Whether the connection task waits with nothing to do, nothing queued for
// it and no frame half handled: only then may the reader task perform a
// keystroke itself, still in order, sparing it the round through the
// incoming queue and a second wake-up. Both tasks run on the connection's
// strand, so the flag needs no lock.
struct Idle {
    bool waiting = false;
    std::string client;
    std::shared_ptr<pty::Terminals> terminals;
};

// Performs the frame at once when it is a keystroke that changes no
// ownership; false when the connection task must handle it.
bool typed_at_once(const json::Value& frame, const Idle& idle) {
    const json::Value* type = frame.find("type");
    if (!type || !type->is_string() || type->as_string() != "input") return false;
    auto message = protocol::decode_msg(frame);
    const auto* input = message ? std::get_if<protocol::Msg::Input>(&message->kind) : nullptr;
    return input && input_at_once(*input, idle.terminals, idle.client);
}

// The reader task: frames from the socket onto the incoming queue.
asio::awaitable<void> read_frames(std::shared_ptr<FrameReader> reader,
                                  support::BoundedSender<json::Value> incoming,
                                  std::shared_ptr<Idle> idle) {
    for (;;) {
        auto state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none) co_return;
        auto frame = co_await reader->next();
        if (!frame) co_return;
        if (idle->waiting && typed_at_once(*frame, *idle)) continue;
        // From here the connection task has a frame to handle.
        idle->waiting = false;
        // Straight in when there is room, sparing a round through the executor.
        const auto status = incoming.try_send(*frame);
        if (status == support::SendStatus::closed) co_return;
        if (status == support::SendStatus::sent) continue;
        auto [ec, sent] = co_await support::async_send(incoming, std::move(*frame), kTuple);
        if (ec || sent != support::SendStatus::sent) co_return;
    }
}

class Connection {
  public:
    Connection(std::shared_ptr<Socket> socket, std::shared_ptr<pty::Terminals> terminals,
               std::string_view buffered)
        : socket_(std::move(socket)),
          terminals_(std::move(terminals)),
          reader_(std::make_shared<FrameReader>(socket_, buffered)),
          writer_(socket_),
          random_(std::random_device{}()) {}

    // A delivery must never find the connection gone, however it ends.
    ~Connection() {
        if (parked_) parked_->close();
    }

    // Serves the connection; whatever ends it, everything it set up is
    // released here, on its strand.
    asio::awaitable<void> run(json::Value principal) {
        std::exception_ptr failure;
        try {
            co_await serve(std::move(principal));
        } catch (...) {
            failure = std::current_exception();
        }
        teardown();
        if (failure) std::rethrow_exception(failure);
    }

  private:
    asio::awaitable<void> serve(json::Value principal);
    enum class Step { idle, handled, end };

    Step poll(int source, std::optional<json::Value>& frame);
    Step incoming_step(std::optional<json::Value>& frame);
    Step outgoing_step();
    Step delivery_step();
    Step terminal_step();
    bool deliver_parked();
    asio::awaitable<bool> handle_frame(const json::Value& frame);
    bool forward(const pty::Message& message);
    // Puts this connection's mailbox among the terminal's readers; false
    // when it was there already or the terminal is unknown.
    bool read_terminal(std::string_view terminal);
    void unread_terminal(std::string_view terminal);
    void attached(const std::string& terminal);
    void teardown();

    std::shared_ptr<Socket> socket_;
    std::shared_ptr<pty::Terminals> terminals_;
    std::shared_ptr<FrameReader> reader_;
    FrameWriter writer_;
    std::minstd_rand random_;

    std::uint32_t protocol_ = 0;
    std::string client_;
    std::optional<Connected> registration_;
    // This connection's share of the terminal broadcast, and the terminals
    // whose readers it joined.
    std::shared_ptr<pty::Mailbox> mailbox_;
    std::shared_ptr<ParkedDelivery> parked_;
    // A delivery in the connection's place found the connection must end.
    bool delivery_ended_ = false;
    std::optional<support::BroadcastReceiver<pty::Message>> terminal_rx_;
    std::map<std::string, std::weak_ptr<pty::Term>, std::less<>> reading_;
    std::shared_ptr<asio::cancellation_signal> reader_stop_;
    std::shared_ptr<Idle> idle_;
    std::optional<support::BoundedReceiver<json::Value>> incoming_;
    std::optional<OutgoingSender> outgoing_tx_;
    std::optional<support::BoundedReceiver<json::Value>> outgoing_;
    std::optional<DeliverySender> deliveries_tx_;
    std::optional<support::BoundedReceiver<Delivery>> deliveries_;
    AttachedSet attached_;
    // The last pass stopped at a batch's bounds with more waiting.
    bool batch_full_ = false;
    Subscriptions subscriptions_;
    std::uint64_t subscription_counter_ = 0;
};

asio::awaitable<void> Connection::serve(json::Value principal) {
    auto first = co_await reader_->next();
    if (!first) co_return;
    auto protocol = hello_protocol(*first);
    if (!protocol) {
        (void)co_await writer_.write(error(frame_id(*first), kFirstMessageMustBeHello));
        co_return;
    }
    protocol_ = *protocol;
    // Before hello_ok goes out, so no terminal message sent after it is missed.
    parked_ = std::make_shared<ParkedDelivery>([this] { return deliver_parked(); });
    auto subscription = terminals_->broadcast().subscribe(parked_);
    mailbox_ = std::move(subscription.mailbox);
    terminal_rx_.emplace(std::move(subscription.receiver));
    const std::uint64_t hello_id = first->find("id")->as_u64();
    first.reset();
    if (!co_await writer_.write(hello_ok(hello_id, protocol_))) co_return;

    client_ = terminals_->dispatcher().client_joined(std::move(principal));
    registration_.emplace(client_, terminals_);

    const auto executor = co_await asio::this_coro::executor;
    auto [incoming_tx, incoming_rx] = support::make_bounded_queue<json::Value>(kIncomingCapacity);
    incoming_.emplace(std::move(incoming_rx));
    reader_stop_ = std::make_shared<asio::cancellation_signal>();
    idle_ = std::make_shared<Idle>(Idle{false, client_, terminals_});
    asio::co_spawn(executor, read_frames(reader_, std::move(incoming_tx), idle_),
                   asio::bind_cancellation_slot(reader_stop_->slot(),
                                                [stop = reader_stop_](std::exception_ptr failure) {
                                                    report_failure("connection reader", failure);
                                                }));
    auto [deliveries_tx, deliveries_rx] = support::make_bounded_queue<Delivery>(kDeliveryCapacity);
    deliveries_tx_.emplace(std::move(deliveries_tx));
    deliveries_.emplace(std::move(deliveries_rx));
    auto [outgoing_tx, outgoing_rx] = support::make_bounded_queue<json::Value>(kOutgoingCapacity);
    outgoing_tx_.emplace(std::move(outgoing_tx));
    outgoing_.emplace(std::move(outgoing_rx));

    for (;;) {
        // Each pass starts at a random source, so none can starve the others.
        const int start = static_cast<int>(random_() % 4);
        Step step = Step::idle;
        std::optional<json::Value> frame;
        for (int k = 0; k < 4 && step == Step::idle; ++k)
            step = poll((start + k) % 4, frame);
        if (frame && !co_await handle_frame(*frame)) step = Step::end;
        // What the pass produced goes out before the next pass, and before
        // the connection ends.
        if (writer_.pending() > 0 && !co_await writer_.flush()) break;
        if (step == Step::end) break;
        if (step == Step::handled) {
            // A client that takes a flood as fast as it comes would keep its
            // loop to itself: after a full batch the other connections of
            // the loop take their turn.
            if (std::exchange(batch_full_, false))
                co_await asio::post(executor, asio::use_awaitable);
            continue;
        }
        idle_->waiting = true;
        // Parked last, once every source was found empty.
        (void)co_await support::async_wait_any(
            kTuple, support::readiness(*incoming_), support::readiness(*outgoing_),
            support::readiness(*deliveries_), support::readiness(*terminal_rx_),
            parked_->source());
        idle_->waiting = false;
    }
}

void Connection::teardown() {
    if (parked_) parked_->close();
    if (reader_stop_) reader_stop_->emit(asio::cancellation_type::terminal);
    subscriptions_.clear();
    if (mailbox_) {
        terminals_->broadcast().leave(*mailbox_);
        for (const auto& [terminal, term] : reading_) {
            if (auto live = term.lock()) terminals_->broadcast().unread(live->readers, *mailbox_);
        }
        reading_.clear();
    }
    attached_.clear();
    outgoing_.reset();
    outgoing_tx_.reset();
    deliveries_.reset();
    deliveries_tx_.reset();
    reader_stop_.reset();
    incoming_.reset();
    registration_.reset();
    terminal_rx_.reset();
    std::error_code ignored;
    socket_->shutdown(Socket::shutdown_both, ignored);
    socket_->close(ignored);
}

Connection::Step Connection::poll(int source, std::optional<json::Value>& frame) {
    switch (source) {
        case 0:
            return incoming_step(frame);
        case 1:
            return outgoing_step();
        case 2:
            return delivery_step();
        default:
            return terminal_step();
    }
}

// Takes the next frame for the caller to handle.
Connection::Step Connection::incoming_step(std::optional<json::Value>& frame) {
    auto got = incoming_->try_receive();
    if (got.status == support::QueueStatus::empty) return Step::idle;
    if (got.status == support::QueueStatus::closed) return Step::end;
    frame = std::move(got.item);
    return Step::handled;
}

Connection::Step Connection::outgoing_step() {
    auto got = outgoing_->try_receive();
    // The connection holds a sender itself, so the queue never closes here.
    if (got.status != support::QueueStatus::item) return Step::idle;
    return writer_.add(*got.item) ? Step::handled : Step::end;
}

Connection::Step Connection::delivery_step() {
    auto got = deliveries_->try_receive();
    if (got.status != support::QueueStatus::item) return Step::idle;
    const Delivery& delivery = *got.item;
    auto found = subscriptions_.find(delivery.subscription);
    // Left over from a subscription since removed or replaced: dropped.
    if (found == subscriptions_.end() || found->second.generation != delivery.generation)
        return Step::handled;
    return writer_.add(delivery.message) ? Step::handled : Step::end;
}

// Takes every broadcast message waiting, up to a batch, so that a client that
// keeps reading keeps up with a fast terminal: one write per batch.
Connection::Step Connection::terminal_step() {
    if (delivery_ended_) return Step::end;
    Step step = Step::idle;
    for (std::size_t n = 0; n < kBatchMessages && writer_.pending() < kBatchBytes; ++n) {
        auto got = terminal_rx_->try_receive();
        switch (got.status) {
            case support::ReceiveStatus::empty:
                return step;
            case support::ReceiveStatus::closed:
                return Step::end;
            case support::ReceiveStatus::lagged: {
                json::Object gap;
                gap.set("missed", got.missed);
                gap.set("type", "output.gap");
                if (!writer_.add(json::Value(std::move(gap)))) return Step::end;
                break;
            }
            case support::ReceiveStatus::item:
                if (!forward(*got.item)) return Step::end;
                break;
        }
        step = Step::handled;
    }
    batch_full_ = true;
    return step;
}

// The terminal step and a write that never waits, done by a sender's thread
// in the parked connection's place: a keystroke's echo reaches the client
// without waking the connection first. False when the connection is to be
// woken: to end, to write what the socket did not take, or to take the rest
// of a full batch.
bool Connection::deliver_parked() {
    if (terminal_step() == Step::end) {
        delivery_ended_ = true;
        return false;
    }
    std::error_code ec;
    return writer_.write_now(ec) && writer_.pending() == 0 && !batch_full_;
}

// Adds the message if this client gets it, in the form it gets it; false
// when a frame could not be added.
bool Connection::forward(const pty::Message& message) {
    switch (route(MessageFacts::of(message), ConnectionFacts{protocol_, client_, attached_})) {
        case Forward::drop:
            return true;
        case Forward::as_sent:
            return writer_.add_message(message);
        case Forward::mine:
            return writer_.add_message(message, true);
    }
    return true;
}

bool Connection::read_terminal(std::string_view terminal) {
    if (reading_.contains(terminal)) return false;
    auto term = terminals_->get(std::string(terminal));
    if (!term) return false;
    terminals_->broadcast().read(term->readers, mailbox_);
    reading_.emplace(std::string(terminal), term);
    return true;
}

void Connection::unread_terminal(std::string_view terminal) {
    auto found = reading_.find(terminal);
    if (found == reading_.end()) return;
    if (auto term = found->second.lock()) terminals_->broadcast().unread(term->readers, *mailbox_);
    reading_.erase(found);
}

// From the first attached terminal on, the mailbox gets only the messages
// of the attached ones (and of no terminal).
void Connection::attached(const std::string& terminal) {
    (void)read_terminal(terminal);
    attached_.insert(terminal);
    terminals_->broadcast().stop_watching_all(*mailbox_);
}

asio::awaitable<bool> Connection::handle_frame(const json::Value& frame) {
    const json::Value* type = frame.find("type");
    const std::string_view name =
        type && type->is_string() ? std::string_view(type->as_string()) : std::string_view();
    if (protocol_ == 1 && is_request_type(name) && !name.starts_with("server."))
        co_return writer_.add(error(frame_id(frame), kRequiresProtocol2));

    // Keystrokes skip the blocking pool: queueing bytes for the writer never
    // waits, and the pool's two thread hops would double a key's round trip.
    if (name == "input") {
        auto message = protocol::decode_msg(frame);
        const auto* input = message ? std::get_if<protocol::Msg::Input>(&message->kind) : nullptr;
        if (input && input_at_once(*input, terminals_, client_)) co_return true;
    }

    const json::Value* raw = frame.find("raw");
    const bool attaches =
        name == "attach" || (name == "spawn" && raw && raw->is_bool() && raw->as_bool());

    // An attach joins the terminal's readers before it reads the replay
    // buffer, so whatever the terminal writes after the attach's `end`
    // reaches this connection.
    std::optional<std::string> joined;
    if (name == "attach") {
        if (const json::Value* terminal = frame.find("terminal");
            terminal && terminal->is_string() && read_terminal(terminal->as_string()))
            joined = terminal->as_string();
    }

    RequestContext context{
        client_, terminals_, subscriptions_, *deliveries_tx_, subscription_counter_, *outgoing_tx_};
    auto reply = co_await request(frame, context);
    const json::Value* terminal = reply ? reply->find("terminal") : nullptr;
    const bool now_attached = attaches && terminal && terminal->is_string();
    if (now_attached) attached(terminal->as_string());
    if (joined && !(now_attached && terminal->as_string() == *joined)) unread_terminal(*joined);
    if (!reply) co_return true;
    co_return writer_.add(*reply);
}

}  // namespace

asio::awaitable<void> handle(Stream stream, std::shared_ptr<pty::Terminals> terminals,
                             json::Value principal, std::string buffered) {
    // Everything of one connection runs on its own strand: the loop, the
    // reader and the forwarders share the socket and cancel one another.
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    auto socket = std::make_shared<Socket>(std::move(stream));
    // The frame reader and writer try the socket directly before waiting.
    std::error_code mode;
    socket->non_blocking(true, mode);
    if (mode) {
        std::fprintf(stderr, "orvane-daemon connection failed: %s\n", mode.message().c_str());
        co_return;
    }
    auto connection = std::make_shared<Connection>(socket, std::move(terminals), buffered);
    buffered = std::string();
    auto [failure] = co_await asio::co_spawn(strand, connection->run(std::move(principal)),
                                             asio::experimental::as_tuple(asio::use_awaitable));
    report_failure("connection", failure);
    std::error_code ignored;
    socket->close(ignored);
}

}  // namespace server
