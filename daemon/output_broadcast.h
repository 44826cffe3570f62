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
// Lock order, outermost first: a terminal's `Readers::lock`, then the
// broadcast's own lock, then the mailboxes' channels. Callers may hold a
// terminal's replay lock while sending, so that its output leaves in stream
// order.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "daemon/broadcast_message.h"
#include "support/broadcast.h"

namespace pty {

inline constexpr std::size_t kBroadcastCapacity = 4096;

// One receiver's channel. The receiving side belongs to its connection.
struct Mailbox {
    explicit Mailbox(std::size_t capacity) : sender(capacity) {}
    support::BroadcastSender<Message> sender;
    // Gets the messages of every terminal; guarded by the broadcast's lock.
    bool watching_all = true;
};

// The mailboxes reading one terminal.
struct Readers {
    std::mutex lock;
    std::vector<std::shared_ptr<Mailbox>> mailboxes;  // guarded by lock
};

class OutputBroadcast {
  public:
    explicit OutputBroadcast(std::size_t capacity = kBroadcastCapacity);

    struct Subscription {
        std::shared_ptr<Mailbox> mailbox;
        support::BroadcastReceiver<Message> receiver;
    };
    // A mailbox that gets every message sent from now on, until it is
    // narrowed to the terminals it reads with stop_watching_all. One whose
    // receiver is dropped without leave() is let go at a later send.
    Subscription subscribe();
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
    // the next waking send or wake().
    void send(Readers* readers, Message message, bool wake = true);
    void wake(Readers& readers);

  private:
    // Sends to the mailboxes of `all_` that `wanted` picks, under `lock_`,
    // letting go of those whose receiver is gone.
    template <typename Wanted>
    void send_to_all(const std::shared_ptr<const Message>& item, bool wake, Wanted wanted);

    const std::size_t capacity_;
    support::SharedItems<Message> items_;
    std::mutex lock_;
    std::vector<std::shared_ptr<Mailbox>> all_;  // guarded by lock_
    // How many mailboxes of `all_` watch all; read without the lock to
    // spare a terminal's send the lock while none does.
    std::atomic<std::size_t> watching_{0};
};

}  // namespace pty
