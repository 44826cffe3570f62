/*
 * Delivers each message to the mailboxes that should have it, choosing between a terminal's own
 * reader list and the list of all mailboxes. The counter of mailboxes that watch everything
 * changes together with their flags and the list under the broadcast's lock. Sending and waking
 * read it first and skip that lock while it is zero.
 */
#include "daemon/output_broadcast.h"

#include <algorithm>

namespace pty {

OutputBroadcast::OutputBroadcast(std::size_t capacity) : capacity_(capacity) {}

OutputBroadcast::Subscription OutputBroadcast::subscribe() {
    auto mailbox = std::make_shared<Mailbox>(capacity_);
    // The receiver exists before the mailbox is listed; otherwise a send in between could find no
    // receiver and drop the mailbox.
    auto receiver = mailbox->sender.subscribe();
    std::lock_guard lock(lock_);
    all_.push_back(mailbox);
    watching_.fetch_add(1, std::memory_order_release);
    return {std::move(mailbox), std::move(receiver)};
}

void OutputBroadcast::read(Readers& readers, const std::shared_ptr<Mailbox>& mailbox) {
    std::lock_guard lock(readers.lock);
    auto& list = readers.mailboxes;
    if (std::find(list.begin(), list.end(), mailbox) == list.end()) list.push_back(mailbox);
}

void OutputBroadcast::unread(Readers& readers, const Mailbox& mailbox) {
    std::shared_ptr<Mailbox> removed;  // let go after the lock
    std::lock_guard lock(readers.lock);
    auto& list = readers.mailboxes;
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const auto& entry) { return entry.get() == &mailbox; });
    if (it == list.end()) return;
    removed = std::move(*it);
    list.erase(it);
}

void OutputBroadcast::stop_watching_all(Mailbox& mailbox) {
    std::lock_guard lock(lock_);
    // Makes a repeated call harmless: counting the same mailbox down twice would take the unsigned
    // counter too low, or wrap it past zero.
    if (!mailbox.watching_all) return;
    mailbox.watching_all = false;
    watching_.fetch_sub(1, std::memory_order_release);
}

void OutputBroadcast::leave(const Mailbox& mailbox) {
    std::shared_ptr<Mailbox> removed;  // let go after the lock
    std::lock_guard lock(lock_);
    auto it = std::find_if(all_.begin(), all_.end(),
                           [&](const auto& entry) { return entry.get() == &mailbox; });
    if (it == all_.end()) return;
    // A mailbox already narrowed was counted down then, so only one still watching is counted
    // here.
    if ((*it)->watching_all) watching_.fetch_sub(1, std::memory_order_release);
    removed = std::move(*it);
    all_.erase(it);
}

template <typename Wanted>
void OutputBroadcast::send_to_all(const std::shared_ptr<const Message>& item, bool wake,
                                  Wanted wanted) {
    for (auto it = all_.begin(); it != all_.end();) {
        Mailbox& mailbox = **it;
        // An unwanted mailbox is passed over without a send, so a vanished receiver is noticed
        // only at a message meant for it.
        if (!wanted(mailbox) || mailbox.sender.send(item, wake)) {
            ++it;
            continue;
        }
        // Its receiver is gone without leave(), as a test's may be.
        if (mailbox.watching_all) watching_.fetch_sub(1, std::memory_order_release);
        it = all_.erase(it);
    }
}

void OutputBroadcast::send(Readers* readers, Message message, bool wake) {
    const bool of_terminal = message.names_terminal();
    // Nobody would get this message, so it is dropped before it is boxed. One that names no
    // terminal must go on, as it reaches every mailbox.
    if (!readers && of_terminal && watching_.load(std::memory_order_acquire) == 0) return;
    const std::shared_ptr<const Message> item = items_.make(std::move(message));
    if (!readers) {
        std::lock_guard lock(lock_);
        send_to_all(item, wake,
                    [&](const Mailbox& mailbox) { return !of_terminal || mailbox.watching_all; });
        return;
    }
    std::lock_guard lock(readers->lock);
    if (watching_.load(std::memory_order_acquire) == 0) {
        // The common case: nobody watches all, so only the readers get it.
        for (const auto& mailbox : readers->mailboxes)
            mailbox->sender.send(item, wake);
        return;
    }
    // Under the broadcast's lock, so a reader that stops watching all gets
    // each message exactly once: from its terminal's readers or as a watcher.
    std::lock_guard all_lock(lock_);
    // Say A reads the terminal and watches all, B only reads it and C only watches. This loop
    // sends to B, the call below to A and C, so each gets one copy.
    for (const auto& mailbox : readers->mailboxes) {
        if (!mailbox->watching_all) mailbox->sender.send(item, wake);
    }
    send_to_all(item, wake, [](const Mailbox& mailbox) { return mailbox.watching_all; });
}

void OutputBroadcast::wake(Readers& readers) {
    std::lock_guard lock(readers.lock);
    // A mailbox that both reads and watches is woken in both loops, which repeats no message
    // because a wake carries none.
    for (const auto& mailbox : readers.mailboxes)
        mailbox->sender.wake();
    if (watching_.load(std::memory_order_acquire) == 0) return;
    std::lock_guard all_lock(lock_);
    for (const auto& mailbox : all_) {
        if (mailbox->watching_all) mailbox->sender.wake();
    }
}

}  // namespace pty
