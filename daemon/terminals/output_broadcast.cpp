#include "daemon/terminals/output_broadcast.h"

#include <algorithm>

namespace pty {

// Room above `full_` is kept for the messages other threads send (sizes,
// statuses, other panes' output read at the same moment), which never wait.
OutputBroadcast::OutputBroadcast(std::size_t capacity, std::chrono::milliseconds patience)
    : capacity_(capacity),
      patience_(patience),
      full_(capacity - capacity / 8),
      half_(capacity / 2) {}

OutputBroadcast::Subscription OutputBroadcast::subscribe(std::shared_ptr<DirectDelivery> direct) {
    auto mailbox = std::make_shared<Mailbox>(capacity_, std::move(direct));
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
    if ((*it)->watching_all) watching_.fetch_sub(1, std::memory_order_release);
    removed = std::move(*it);
    all_.erase(it);
}

bool OutputBroadcast::needs_room(Mailbox& mailbox) const {
    const std::size_t backlog = mailbox.sender.backlog();
    if (mailbox.behind.load(std::memory_order_relaxed)) {
        if (backlog > half_) return false;
        mailbox.behind.store(false, std::memory_order_relaxed);
    }
    return backlog >= full_;
}

template <typename Wanted>
bool OutputBroadcast::send_to_all(const std::shared_ptr<const Message>& item, bool wake,
                                  Wanted wanted) {
    bool full = false;
    for (auto it = all_.begin(); it != all_.end();) {
        Mailbox& mailbox = **it;
        if (!wanted(mailbox)) {
            ++it;
            continue;
        }
        if (mailbox.sender.send(item, wake)) {
            full = full || needs_room(mailbox);
            ++it;
            continue;
        }
        // Its receiver is gone without leave(), as a test's may be.
        if (mailbox.watching_all) watching_.fetch_sub(1, std::memory_order_release);
        it = all_.erase(it);
    }
    return full;
}

bool OutputBroadcast::send(Readers* readers, Message message, bool wake) {
    const bool of_terminal = message.names_terminal();
    if (!readers && of_terminal && watching_.load(std::memory_order_acquire) == 0) return false;
    const std::shared_ptr<const Message> item = items_.make(std::move(message));
    if (!readers) {
        std::lock_guard lock(lock_);
        return send_to_all(item, wake, [&](const Mailbox& mailbox) {
            return !of_terminal || mailbox.watching_all;
        });
    }
    bool full = false;
    // Sent quietly to a receiver that may be delivered to in its place, then
    // delivered or woken.
    auto send_to = [&](Mailbox& mailbox) {
        if (!mailbox.sender.send(item, wake && !mailbox.direct)) return;
        if (wake && mailbox.direct) notify(mailbox);
        full = full || needs_room(mailbox);
    };
    std::lock_guard lock(readers->lock);
    if (watching_.load(std::memory_order_acquire) == 0) {
        // The common case: nobody watches all, so only the readers get it.
        for (const auto& mailbox : readers->mailboxes)
            send_to(*mailbox);
        return full;
    }
    // Under the broadcast's lock, so a reader that stops watching all gets
    // each message exactly once: from its terminal's readers or as a watcher.
    std::lock_guard all_lock(lock_);
    for (const auto& mailbox : readers->mailboxes) {
        if (!mailbox->watching_all) send_to(*mailbox);
    }
    return send_to_all(item, wake, [](const Mailbox& mailbox) { return mailbox.watching_all; }) ||
           full;
}

std::shared_ptr<Mailbox> OutputBroadcast::needing_room(Readers& readers) {
    std::lock_guard lock(readers.lock);
    for (const auto& mailbox : readers.mailboxes) {
        if (needs_room(*mailbox)) return mailbox;
    }
    if (watching_.load(std::memory_order_acquire) == 0) return nullptr;
    std::lock_guard all_lock(lock_);
    for (const auto& mailbox : all_) {
        if (mailbox->watching_all && needs_room(*mailbox)) return mailbox;
    }
    return nullptr;
}

bool OutputBroadcast::make_room(Readers& readers) {
    std::shared_ptr<Mailbox> full = needing_room(readers);
    if (!full) return false;
    // What went out quietly must reach the receivers we wait for.
    wake(readers);
    // One deadline for all: mailboxes fill side by side, and waiting for
    // each in turn would multiply the patience.
    const auto deadline = std::chrono::steady_clock::now() + patience_;
    for (; full; full = needing_room(readers)) {
        if (!full->sender.wait_for_room(half_, deadline))
            full->behind.store(true, std::memory_order_relaxed);
    }
    return true;
}

void OutputBroadcast::notify(Mailbox& mailbox) {
    // A flood is left to the receiver's own thread.
    if (mailbox.direct && mailbox.sender.backlog() <= kDirectBacklog && mailbox.direct->deliver())
        return;
    mailbox.sender.wake();
}

void OutputBroadcast::wake(Readers& readers) {
    std::lock_guard lock(readers.lock);
    for (const auto& mailbox : readers.mailboxes)
        notify(*mailbox);
    if (watching_.load(std::memory_order_acquire) == 0) return;
    std::lock_guard all_lock(lock_);
    for (const auto& mailbox : all_) {
        if (mailbox->watching_all) mailbox->sender.wake();
    }
}

}  // namespace pty
