// The terminal broadcast: how terminal messages reach the connections.
//
// Each receiver (a connection) has a mailbox of its own, a bounded channel
// that keeps the newest `kBroadcastCapacity` messages, so a receiver falls
// behind, and is told how many messages it lost, only for the terminals it
// reads: a pane that floods fills the mailboxes of its own readers, never
// those of a quiet pane's. A message of a terminal goes to the mailboxes that
// read that terminal (the terminal's `Readers`) and to those watching every
// terminal (a connection that has attached none); a message of no terminal
// (appearance) goes to every mailbox. Each message is boxed once and shared
// by every mailbox it enters; sending never waits for a receiver.
//
// A receiver may let the sender deliver in its place (DirectDelivery): a
// terminal's message that would wake it is then written to its client by the
// sending thread, while the receiver waits idle and holds no more than
// `kDirectBacklog` messages. A flood still wakes the receivers, so their own
// threads share out the work of sending it.
//
// A pane's reader paces itself to the connections that keep up: before it
// reads more output it waits while one of its mailboxes is nearly full
// (make_room), so a client that keeps taking its messages loses none, and the
// program waits on its pseudo-terminal as it would for a slow terminal. A
// mailbox that does not take enough to get from nearly full to half full
// within `patience` (a stalled client, or one slower than the program for
// that long) is behind: nobody waits for it until it has caught up to half
// full again, and meanwhile it loses the oldest messages and is told so. A
// client that is behind thus holds its panes back at most `patience` at a
// time, and never holds back a pane it does not read.
//
// Lock order, outermost first: a terminal's `Readers::lock`, then the
// broadcast's own lock, then a receiver's lock for delivering in its place
// (the connection's, daemon/server/parked_delivery.h), then the mailboxes'
// channels. Callers may hold a terminal's replay lock while sending, so that
// its output leaves in stream order.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "daemon/terminals/broadcast_message.h"
#include "daemon/terminals/direct_delivery.h"
#include "support/broadcast.h"

namespace pty {

inline constexpr std::size_t kBroadcastCapacity = 4096;
// How long a pane's reader waits at most for its nearly full mailboxes.
inline constexpr std::chrono::milliseconds kBroadcastPatience{500};
// The most messages a sender delivers in a waiting receiver's place.
inline constexpr std::size_t kDirectBacklog = 4;

// One receiver's channel. The receiving side belongs to its connection.
struct Mailbox {
    Mailbox(std::size_t capacity, std::shared_ptr<DirectDelivery> delivery)
        : sender(capacity), direct(std::move(delivery)) {}
    support::BroadcastSender<Message> sender;
    // Set when the receiver lets senders deliver in its place.
    const std::shared_ptr<DirectDelivery> direct;
    // Gets the messages of every terminal; guarded by the broadcast's lock.
    bool watching_all = true;
    // Too far behind for so long that pane readers no longer wait for it.
    std::atomic<bool> behind{false};
};

// The mailboxes reading one terminal.
struct Readers {
    std::mutex lock;
    std::vector<std::shared_ptr<Mailbox>> mailboxes;  // guarded by lock
};

class OutputBroadcast {
  public:
    explicit OutputBroadcast(std::size_t capacity = kBroadcastCapacity,
                             std::chrono::milliseconds patience = kBroadcastPatience);

    struct Subscription {
        std::shared_ptr<Mailbox> mailbox;
        support::BroadcastReceiver<Message> receiver;
    };
    // A mailbox that gets every message sent from now on, until it is
    // narrowed to the terminals it reads with stop_watching_all. One whose
    // receiver is dropped without leave() is let go at a later send. With
    // `direct`, senders of its terminals' messages deliver in its place
    // when they can.
    Subscription subscribe(std::shared_ptr<DirectDelivery> direct = nullptr);
    // The mailbox reads the terminal from now on (once, however often asked).
    void read(Readers& readers, const std::shared_ptr<Mailbox>& mailbox);
    void unread(Readers& readers, const Mailbox& mailbox);
    // From now on the mailbox gets only the messages of the terminals it
    // reads and those of no terminal.
    void stop_watching_all(Mailbox& mailbox);
    // The mailbox gets nothing more but what its terminals' readers send it;
    // the caller unreads those too.
    void leave(const Mailbox& mailbox);

    // Sends a message of the terminal whose readers are given; with none, a
    // message of no live terminal, which only mailboxes watching all get
    // (or every mailbox, for a message of no terminal at all). With `wake`
    // false the message is stored but waiting receivers are not woken until
    // the next waking send or wake(). Returns whether a mailbox that keeps
    // up is now nearly full, so that the sender calls make_room before it
    // sends more of that terminal.
    bool send(Readers* readers, Message message, bool wake = true);
    void wake(Readers& readers);

    // Waits, at most the patience, until no mailbox that keeps up and gets
    // the terminal's messages is nearly full; those still nearly full then
    // are behind from now on. Wakes the receivers first when it must wait;
    // returns whether it did.
    bool make_room(Readers& readers);

  private:
    // Sends to the mailboxes of `all_` that `wanted` picks, under `lock_`,
    // letting go of those whose receiver is gone.
    // Returns whether a mailbox it sent to keeps up and is now nearly full.
    template <typename Wanted>
    bool send_to_all(const std::shared_ptr<const Message>& item, bool wake, Wanted wanted);
    // Whether the mailbox keeps up and is nearly full; a mailbox behind that
    // has caught up keeps up again.
    bool needs_room(Mailbox& mailbox) const;
    // A mailbox getting the terminal's messages that needs room, or none.
    std::shared_ptr<Mailbox> needing_room(Readers& readers);
    // Wakes the mailbox's receiver, unless delivering in its place spares it.
    static void notify(Mailbox& mailbox);

    const std::size_t capacity_;
    const std::chrono::milliseconds patience_;
    // Nearly full from `full_` messages on; room again at `half_`.
    const std::size_t full_;
    const std::size_t half_;
    support::SharedItems<Message> items_;
    std::mutex lock_;
    std::vector<std::shared_ptr<Mailbox>> all_;  // guarded by lock_
    // How many mailboxes of `all_` watch all; read without the lock to
    // spare a terminal's send the lock while none does.
    std::atomic<std::size_t> watching_{0};
};

}  // namespace pty
