/*
 * Keeps the daemon's sessions and clients and announces changes to them as numbered events. The
 * public methods take the lock, change the state and emit the event before letting go, so events
 * leave in the order of their numbers and a snapshot matches its sequence. The methods of Inner
 * take no lock themselves and rely on the caller holding it.
 */
#include "events/dispatcher.h"

#include <unistd.h>

#include "events/epoch_time.h"

namespace events {

void Dispatcher::Inner::emit(Event event) {
    // Raised before use, so the first event is number 1 and a snapshot carries the number of the
    // last event sent.
    ++sequence;
    Envelope envelope;
    envelope.protocol = protocol;
    envelope.instance = instance;
    envelope.sequence = sequence;
    envelope.timestamp = epoch_millis();
    envelope.event = std::move(event);
    // Nobody listening is not a failure: the sequence number stays used up.
    (void)events.send(std::move(envelope));
}

void Dispatcher::Inner::changed(const std::string& session_id) {
    auto it = sessions.find(session_id);
    if (it == sessions.end()) return;
    // The revision goes up first, so the event carries the new number; an unknown session gets no
    // event.
    const std::uint64_t revision = ++it->second.revision;
    session_event(session_id, SessionEvent::SessionViewChanged{revision});
}

void Dispatcher::Inner::terminal(const std::string& session_id, const std::string& block_id,
                                 TerminalEvent event) {
    emit(Event{Event::OfTerminal{session_id, block_id, std::string(kCreatorName), BlockEventType{},
                                 std::move(event)}});
}

void Dispatcher::Inner::session_event(const std::string& session_id, SessionEvent::Kind kind) {
    emit(Event{Event::OfSession{session_id, SessionEvent{std::move(kind)}}});
}

// Searches session by session. The pointers lead into the maps themselves, so they must not be
// used once the lock is released or the block erased.
std::pair<Session*, Block*> Dispatcher::Inner::find_block(const std::string& block_id) {
    for (auto& [id, session] : sessions) {
        auto it = session.blocks.find(block_id);
        if (it != session.blocks.end()) return {&session, &it->second};
    }
    return {nullptr, nullptr};
}

Dispatcher::Dispatcher(std::size_t capacity) : inner_(capacity) {
    // A process id can be used again after a restart; the time added to it tells the two runs
    // apart.
    inner_.instance = std::to_string(::getpid()) + "-" + epoch_nanos_text();

    Session session;
    session.session_id = "default";
    session.label = "Workspace";
    inner_.sessions.emplace(session.session_id, session);
    // Nobody listens yet, but the announcement still takes sequence 1.
    inner_.emit(Event{Event::OfServer{
        ServerEvent{ServerEvent::SessionCreated{SessionInfo{session.session_id, session.label}}}}});
}

Snapshot Dispatcher::snapshot() const {
    std::lock_guard lock(mu_);
    return Snapshot{inner_.protocol, inner_.instance, inner_.sequence, inner_.sessions,
                    inner_.clients};
}

std::pair<Snapshot, support::BroadcastReceiver<Envelope>> Dispatcher::subscribe() const {
    std::lock_guard lock(mu_);
    Snapshot snapshot{inner_.protocol, inner_.instance, inner_.sequence, inner_.sessions,
                      inner_.clients};
    // Subscribing under the same lock as the snapshot leaves no room for an event between them:
    // after a snapshot at 7, the first event received is 8.
    return {std::move(snapshot), inner_.events.subscribe()};
}

std::string Dispatcher::client_joined(json::Value principal) {
    std::lock_guard lock(mu_);
    // The id carries the sequence of the client_joined envelope below, so ids
    // never repeat within one instance.
    Client client;
    // With the sequence at 4 the id is "client-5", and the emit below sends number 5, because the
    // lock keeps other events out.
    client.client_id = "client-" + std::to_string(inner_.sequence + 1);
    client.principal = std::move(principal);
    client.connected_at = json::Value(epoch_millis());
    inner_.clients.insert_or_assign(client.client_id, client);
    std::string id = client.client_id;
    inner_.emit(Event{Event::OfServer{ServerEvent{ServerEvent::ClientJoined{std::move(client)}}}});
    return id;
}

void Dispatcher::client_left(const std::string& client_id) {
    std::lock_guard lock(mu_);
    // A client unknown or already gone is ignored, so its leaving is announced once.
    if (inner_.clients.erase(client_id) == 0) return;
    inner_.emit(Event{Event::OfServer{ServerEvent{ServerEvent::ClientLeft{client_id}}}});
}

void Dispatcher::hosts_changed(std::string hash) {
    std::lock_guard lock(mu_);
    inner_.emit(Event{Event::OfServer{ServerEvent{ServerEvent::HostsChanged{std::move(hash)}}}});
}

void Dispatcher::host_updated(const RemoteHost& host, std::string hash) {
    std::lock_guard lock(mu_);
    // Sessions hold their own copy of the host, so each one that uses it is updated before the
    // event goes out.
    for (auto& [id, session] : inner_.sessions) {
        if (session.remote && session.remote->id == host.id) session.remote = host;
    }
    inner_.emit(Event{Event::OfServer{ServerEvent{ServerEvent::HostsChanged{std::move(hash)}}}});
}

}  // namespace events
