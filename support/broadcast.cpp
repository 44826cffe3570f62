/*
 * Hands each sent item to all current receivers through a fixed ring of shared pointers indexed by
 * item number. A send stores item n at n % capacity with the number of receivers that must take
 * it; each take or departure lowers that count, and the last one removes the item from the ring.
 * One mutex guards this bookkeeping, while a few atomics mirror it for lock-free checks. Functions
 * ending in _locked need that mutex held by their caller, and wake-ups are gathered under it but
 * delivered after it is released. A size-matched free list recycles the memory of the item boxes.
 */
#include "support/broadcast.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

namespace support::detail {

class BroadcastBoxPool {
  public:
    BroadcastBoxPool() = default;
    BroadcastBoxPool(const BroadcastBoxPool&) = delete;
    BroadcastBoxPool& operator=(const BroadcastBoxPool&) = delete;

    // Takes no lock: each box holds a reference to the pool through its allocator, so no box is
    // outstanding by now and only free blocks remain.
    ~BroadcastBoxPool() {
        while (free_) {
            FreeBlock* block = free_;
            free_ = block->next;
            ::operator delete(block);
        }
    }

    void* allocate(std::size_t bytes, std::size_t align) {
        if (align > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
            return ::operator new(bytes, std::align_val_t(align));
        }
        // A free block stores the list link in its own memory, so a request smaller than one
        // pointer goes straight to the heap.
        if (bytes >= sizeof(FreeBlock)) {
            std::lock_guard lock(mu_);
            if (block_bytes_ == 0) block_bytes_ = bytes;
            if (bytes == block_bytes_ && free_) {
                FreeBlock* block = free_;
                free_ = block->next;
                --free_count_;
                return block;
            }
        }
        return ::operator new(bytes);
    }

    void deallocate(void* block, std::size_t bytes, std::size_t align) noexcept {
        // Over-aligned memory must go back through the aligned operator delete, so this test has
        // to match the one in allocate.
        if (align > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
            ::operator delete(block, std::align_val_t(align));
            return;
        }
        if (bytes >= sizeof(FreeBlock)) {
            std::lock_guard lock(mu_);
            if (bytes == block_bytes_ && free_count_ < kMaxFree) {
                // Builds the link inside the returned block, which needs no further memory and so
                // keeps this function noexcept.
                free_ = new (block) FreeBlock{free_};
                ++free_count_;
                return;
            }
        }
        ::operator delete(block);
    }

  private:
    struct FreeBlock {
        FreeBlock* next;
    };
    // Enough for a sender to recycle while receivers still hold a few items.
    static constexpr std::size_t kMaxFree = 1024;

    std::mutex mu_;
    std::size_t block_bytes_ = 0;  // the first request's size; other sizes bypass the pool
    FreeBlock* free_ = nullptr;
    std::size_t free_count_ = 0;
};

std::shared_ptr<BroadcastBoxPool> make_box_pool() {
    return std::make_shared<BroadcastBoxPool>();
}

// The pool is an incomplete type in the header, so the allocator template reaches it through these
// free functions.
void* allocate_box(BroadcastBoxPool& pool, std::size_t bytes, std::size_t align) {
    return pool.allocate(bytes, align);
}

void deallocate_box(BroadcastBoxPool& pool, void* block, std::size_t bytes,
                    std::size_t align) noexcept {
    pool.deallocate(block, bytes, align);
}

struct BroadcastCore::Shared {
    mutable std::mutex mu;
    // Threads blocked in receive; notified only while `blocked` is non-zero.
    std::condition_variable_any cv;
    std::size_t blocked = 0;
    // Item n lives in ring[n % capacity] while n >= next - capacity and some
    // receiver subscribed at its sending has yet to take it; waiting[n %
    // capacity] counts those receivers.
    std::vector<std::shared_ptr<const void>> ring;
    std::vector<std::size_t> waiting;
    // Written under `mu`; read without it on the fast paths.
    std::atomic<std::uint64_t> next{0};
    std::atomic<bool> closed{false};
    std::atomic<std::size_t> receivers{0};
    // Guarded by `mu`; reaching zero closes the channel.
    std::size_t senders = 0;
    // Head of a singly linked list in which each waiter owns the next one.
    std::shared_ptr<BroadcastWaiter> waiters;
    // Stored items some receiver has yet to take: the slowest one's backlog,
    // since receivers take in order.
    std::atomic<std::size_t> held{0};
    // Senders blocked in wait_for_room, and the highest backlog one of them
    // waits for; notified only while `room_waiters` is non-zero.
    std::condition_variable room_cv;
    std::size_t room_waiters = 0;
    std::size_t room_level = 0;
};

// A capacity of 0 becomes 1, so that n % capacity_ never divides by zero.
BroadcastCore::BroadcastCore(std::size_t capacity)
    : capacity_(capacity == 0 ? 1 : capacity),
      pool_(std::make_shared<BroadcastBoxPool>()),
      shared_(std::make_unique<Shared>()) {
    shared_->ring.resize(capacity_);
    shared_->waiting.resize(capacity_);
}

// Defined here because unique_ptr needs the complete Shared type to delete it.
BroadcastCore::~BroadcastCore() = default;

void BroadcastCore::add_sender() {
    std::lock_guard lock(shared_->mu);
    ++shared_->senders;
}

void BroadcastCore::remove_sender() {
    std::unique_lock lock(shared_->mu);
    assert(shared_->senders > 0);
    if (--shared_->senders > 0) return;
    // close locks the same non-recursive mutex, so it must be released first.
    lock.unlock();
    close();
}

void BroadcastCore::close() {
    std::shared_ptr<BroadcastWaiter> woken;
    bool blocked = false;
    {
        std::lock_guard lock(shared_->mu);
        // Only the first close goes further; the flag is never cleared again.
        if (shared_->closed.load(std::memory_order_relaxed)) return;
        shared_->closed.store(true, std::memory_order_release);
        woken = wake_locked();
        blocked = shared_->blocked > 0;
    }
    notify_room();
    notify(std::move(woken), blocked);
}

// Only a hint, since it reads without the lock; send checks both conditions again under it.
bool BroadcastCore::accepting() const {
    return shared_->receivers.load(std::memory_order_relaxed) > 0 &&
           !shared_->closed.load(std::memory_order_relaxed);
}

bool BroadcastCore::send(std::shared_ptr<const void> item, bool wake) {
    // The overwritten item is released after the lock, so its destructor never
    // runs inside the channel.
    std::shared_ptr<const void> overwritten;
    std::shared_ptr<BroadcastWaiter> woken;
    bool blocked = false;
    {
        std::lock_guard lock(shared_->mu);
        if (shared_->closed.load(std::memory_order_relaxed) ||
            shared_->receivers.load(std::memory_order_relaxed) == 0) {
            overwritten = std::move(item);
            return false;
        }
        const std::uint64_t n = shared_->next.load(std::memory_order_relaxed);
        auto& slot = shared_->ring[n % capacity_];
        overwritten = std::move(slot);
        slot = std::move(item);
        auto& waiting = shared_->waiting[n % capacity_];
        // An overwritten item still awaited is lost to its receivers: the
        // backlog stays the same.
        if (waiting == 0) shared_->held.fetch_add(1, std::memory_order_relaxed);
        // subscribe raises this number and reads `next` under the same lock, so each receiver
        // counted here has a position at or before n. With capacity 2 and two receivers, sending
        // item 2 while one still awaits item 0 reuses slot 0: its count goes from 1 to 2 and
        // `held` does not change.
        waiting = shared_->receivers.load(std::memory_order_relaxed);
        shared_->next.store(n + 1, std::memory_order_release);
        // Queued waiters stay queued until a later wake, waking send or close.
        if (!wake) return true;
        woken = wake_locked();
        // Read under the lock: a receiver that blocks after this point first checks its position
        // and finds the new item.
        blocked = shared_->blocked > 0;
    }
    notify(std::move(woken), blocked);
    return true;
}

void BroadcastCore::wake() {
    std::shared_ptr<BroadcastWaiter> woken;
    bool blocked = false;
    {
        std::lock_guard lock(shared_->mu);
        woken = wake_locked();
        blocked = shared_->blocked > 0;
    }
    notify(std::move(woken), blocked);
}

std::uint64_t BroadcastCore::subscribe() {
    std::lock_guard lock(shared_->mu);
    shared_->receivers.fetch_add(1, std::memory_order_relaxed);
    return shared_->next.load(std::memory_order_relaxed);
}

void BroadcastCore::unsubscribe(std::uint64_t pos) {
    // Items are destroyed after `lock`, outside the channel's lock.
    std::vector<std::shared_ptr<const void>> dropped;
    {
        std::lock_guard lock(shared_->mu);
        shared_->receivers.fetch_sub(1, std::memory_order_relaxed);
        const std::uint64_t next = shared_->next.load(std::memory_order_relaxed);
        // The min keeps the unsigned subtraction from wrapping: with capacity 4, next 10 gives 6,
        // while next 3 gives 0.
        const std::uint64_t oldest = next - std::min<std::uint64_t>(next, capacity_);
        // Starts no earlier than the oldest kept item, because the slots of lost items now count
        // receivers of newer ones. With pos 3 and oldest 6, only 6 to 9 are released.
        for (std::uint64_t n = std::max(pos, oldest); n < next; ++n) {
            if (auto released = release_locked(n)) dropped.push_back(std::move(released));
        }
    }
    // Fewer items may be held now, or no receiver may be left; either can end a wait_for_room.
    notify_room();
}

// Item n must still be in the ring and the caller one of the receivers counted for it. The final
// move leaves the slot empty.
std::shared_ptr<const void> BroadcastCore::release_locked(std::uint64_t n) {
    const std::size_t at = static_cast<std::size_t>(n % capacity_);
    auto& left = shared_->waiting[at];
    assert(left > 0);
    if (--left > 0) return nullptr;
    shared_->held.fetch_sub(1, std::memory_order_relaxed);
    return std::move(shared_->ring[at]);
}

// A position that has fallen behind the ring also counts as ready, since there is a loss to
// report.
bool BroadcastCore::ready_locked(std::uint64_t pos) const {
    return pos != shared_->next.load(std::memory_order_relaxed) ||
           shared_->closed.load(std::memory_order_relaxed);
}

bool BroadcastCore::ready(std::uint64_t pos) const {
    std::lock_guard lock(shared_->mu);
    return ready_locked(pos);
}

RawReceived BroadcastCore::take_locked(std::uint64_t& pos) {
    const std::uint64_t next = shared_->next.load(std::memory_order_relaxed);
    assert(pos <= next);
    // With capacity 4, pos 3 and next 10, the receiver is told it missed 3 items and moves to 6,
    // which the next call returns. Counts need no change, as send replaced those of the lost
    // items.
    if (next - pos > capacity_) {
        const std::uint64_t oldest = next - capacity_;
        RawReceived lag{ReceiveStatus::lagged, nullptr, oldest - pos};
        pos = oldest;
        return lag;
    }
    // Closed is reported only here, once everything kept has been taken.
    if (pos == next) {
        return {shared_->closed.load(std::memory_order_relaxed) ? ReceiveStatus::closed
                                                                : ReceiveStatus::empty};
    }
    RawReceived got{ReceiveStatus::item, shared_->ring[pos % capacity_]};
    assert(got.item);
    // The last receiver to take an item takes the channel's reference too,
    // so the item goes when that receiver is done with it.
    if (auto last = release_locked(pos)) got.item = std::move(last);
    ++pos;
    return got;
}

RawReceived BroadcastCore::try_receive(std::uint64_t& pos) {
    // Polling an idle channel must not contend with its sender for the lock.
    if (pos == shared_->next.load(std::memory_order_acquire) &&
        !shared_->closed.load(std::memory_order_acquire)) {
        return {ReceiveStatus::empty};
    }
    RawReceived got;
    bool room = false;
    {
        // A closed channel comes here even when nothing looked new: take_locked rereads `next`, so
        // an item sent just before the close is still delivered first.
        std::lock_guard lock(shared_->mu);
        got = take_locked(pos);
        room = room_made_locked();
    }
    if (room) shared_->room_cv.notify_all();
    return got;
}

RawReceived BroadcastCore::receive(std::uint64_t& pos, std::stop_token stop) {
    RawReceived got;
    bool room = false;
    {
        std::unique_lock lock(shared_->mu);
        if (!ready_locked(pos)) {
            ++shared_->blocked;
            // Also returns when a stop is requested; take_locked then finds nothing new and yields
            // empty. If something is ready already, the stop token is not consulted.
            shared_->cv.wait(lock, stop, [&] { return ready_locked(pos); });
            --shared_->blocked;
        }
        got = take_locked(pos);
        room = room_made_locked();
    }
    if (room) shared_->room_cv.notify_all();
    return got;
}

std::size_t BroadcastCore::backlog() const {
    return shared_->held.load(std::memory_order_relaxed);
}

// room_level is the highest level waited for. With senders waiting for 2 and 8, both are notified
// at a backlog of 8; the first finds its own level unmet and sleeps on, and later takes notify it
// again.
bool BroadcastCore::room_made_locked() const {
    return shared_->room_waiters > 0 &&
           shared_->held.load(std::memory_order_relaxed) <= shared_->room_level;
}

void BroadcastCore::notify_room() {
    {
        std::lock_guard lock(shared_->mu);
        // The level is not compared here, because a close or the last receiver leaving ends a wait
        // at whatever level.
        if (shared_->room_waiters == 0) return;
    }
    shared_->room_cv.notify_all();
}

bool BroadcastCore::wait_for_room(std::size_t level,
                                  std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(shared_->mu);
    ++shared_->room_waiters;
    shared_->room_level = std::max(shared_->room_level, level);
    const bool room = shared_->room_cv.wait_until(lock, deadline, [&] {
        return shared_->held.load(std::memory_order_relaxed) <= level ||
               shared_->closed.load(std::memory_order_relaxed) ||
               shared_->receivers.load(std::memory_order_relaxed) == 0;
    });
    // The level is lowered only when the last waiting sender leaves; until then a stale high value
    // merely causes extra wake-ups.
    if (--shared_->room_waiters == 0) shared_->room_level = 0;
    return room;
}

bool BroadcastCore::wait(std::uint64_t pos, std::shared_ptr<BroadcastWaiter> waiter) {
    std::lock_guard lock(shared_->mu);
    // Checking and queueing under one lock leaves no gap in which a send could go unnoticed.
    if (ready_locked(pos)) return false;
    // A waiter has a single link, so it can be in one list at a time.
    assert(!waiter->queued_);
    waiter->next_ = std::move(shared_->waiters);
    waiter->queued_ = true;
    shared_->waiters = std::move(waiter);
    return true;
}

bool BroadcastCore::withdraw(BroadcastWaiter* waiter) {
    std::shared_ptr<BroadcastWaiter> removed;  // released after the lock
    std::lock_guard lock(shared_->mu);
    // wake_locked clears this flag for the whole list under the same lock, so a waiter already
    // detached is not searched for in a list that no longer has it.
    if (!waiter->queued_) return false;
    // Pointing at the link rather than the node lets the head and later waiters be unlinked alike.
    // Withdrawing B from A, B, C stops at A's next_, which then receives C.
    std::shared_ptr<BroadcastWaiter>* link = &shared_->waiters;
    while (link->get() != waiter) {
        assert(*link);
        link = &(*link)->next_;
    }
    removed = std::move(*link);
    *link = std::move(removed->next_);
    removed->queued_ = false;
    return true;
}

// Detaches the whole list and leaves the head empty, so each waiter is woken at most once per
// queueing. The caller must pass the result to notify after unlocking.
std::shared_ptr<BroadcastWaiter> BroadcastCore::wake_locked() {
    for (BroadcastWaiter* w = shared_->waiters.get(); w; w = w->next_.get())
        w->queued_ = false;
    return std::move(shared_->waiters);
}

// Must be called without the lock, since ready may call back into the channel.
void BroadcastCore::notify(std::shared_ptr<BroadcastWaiter> woken, bool blocked) {
    if (blocked) shared_->cv.notify_all();
    while (woken) {
        std::shared_ptr<BroadcastWaiter> waiter = std::move(woken);
        // Unlinked before waking: a woken waiter may queue itself again at once.
        woken = std::move(waiter->next_);
        waiter->ready();
    }
}

}  // namespace support::detail
