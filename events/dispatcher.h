// The daemon's one authority over the workspace model and the stream of events
// that describes every change to it.
//
// Lock order: the dispatcher's mutex is the only lock taken by its operations,
// apart from the broadcast channel's internal lock, which is innermost. Every
// operation holds the mutex for its whole duration and never waits while
// holding it, so envelope sequence numbers are gap-free and follow the order of
// the model changes, and a snapshot taken with a subscription is followed by
// exactly the envelopes after its sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "events/client.h"
#include "events/envelope.h"
#include "events/event.h"
#include "events/layout.h"
#include "events/remote_host.h"
#include "events/resume.h"
#include "events/session.h"
#include "events/snapshot.h"
#include "events/status_report.h"
#include "support/broadcast.h"
#include "support/json/value.h"
#include "support/result.h"

namespace events {

struct Command;  // events/command.h

class Dispatcher {
  public:
    // The creator name of every terminal event.
    static constexpr std::string_view kCreatorName = "com.quarrybright.terminal";

    // The state behind the lock. Its operations never take the lock: callers
    // hold it already.
    struct Inner {
        std::uint32_t protocol = Envelope::kProtocol;
        // The process id and the nanoseconds since the epoch at construction.
        std::string instance;
        std::uint64_t sequence = 0;  // of the last envelope emitted
        std::map<std::string, Session> sessions;
        std::map<std::string, Client> clients;
        support::BroadcastSender<Envelope> events;
        // The number of the last window id handed out; only add_block advances it.
        std::uint64_t window_counter = 0;

        explicit Inner(std::size_t capacity) : events(capacity) {}

        // Publishes the event as the next envelope.
        void emit(Event event);
        // Raises the session's revision and emits its session_view_changed.
        // The session must exist.
        void changed(const std::string& session_id);
        // Emits a terminal event of the block; the model does not change.
        void terminal(const std::string& session_id, const std::string& block_id,
                      TerminalEvent event);
        // Emits a session event of the session.
        void session_event(const std::string& session_id, SessionEvent::Kind kind);
        // The first session, in id order, whose blocks hold the id, and the block.
        std::pair<Session*, Block*> find_block(const std::string& block_id);
    };

    // A broadcast keeping `capacity` envelopes per slow receiver (0 counts as
    // 1) and the default session "default" labelled "Workspace", announced as
    // event 1 to nobody.
    explicit Dispatcher(std::size_t capacity);
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    Snapshot snapshot() const;
    // A snapshot and a receiver of exactly the envelopes after it.
    std::pair<Snapshot, support::BroadcastReceiver<Envelope>> subscribe() const;

    // Registers a connection; returns its id, "client-" and the sequence of its
    // client_joined envelope.
    std::string client_joined(json::Value principal);
    // Emits client_left once; an unknown id does nothing.
    void client_left(const std::string& client_id);
    void hosts_changed(std::string hash);
    // Replaces the remote host of every session bound to host's id, then emits
    // hosts_changed once.
    void host_updated(const RemoteHost& host, std::string hash);

    // Layout commands; the result lists the block ids the command closed.
    Result<std::vector<std::string>> command(Command command);
    Result<void> set_resume(const std::string& block_id, Resume resume);
    // Whether the block is the only docked pane of its tab.
    bool sole_docked(const std::string& session_id, const std::string& block_id) const;

    // Blocks and terminal events.
    Result<void> validate_target(const std::string& session_id,
                                 const std::optional<std::string>& block_id) const;
    // A new tab (no target) or a split beside the docked target.
    Result<void> add_block(const std::string& session_id, const std::string& block_id,
                           const std::optional<std::string>& target, Axis axis,
                           const std::string& label, const std::optional<std::string>& parent);
    void terminal_event(const std::string& block_id, TerminalEvent event);
    // The process ended; no exit code when waiting for it failed.
    void exited(const std::string& block_id, std::optional<std::int32_t> exit_code);

    // Status updates; a pane that is missing or has ended takes none.
    void report(const std::string& block_id, status::Report report);
    void lifecycle(const std::string& block_id, const std::string& reason);
    void status_update(const std::string& block_id, std::optional<status::Report> report,
                       const std::string& reason);

  private:
    mutable std::mutex mu_;
    Inner inner_;  // guarded by mu_
};

}  // namespace events
