// A bounded broadcast channel: one stream of items fanned out to many receivers.
//
// Every receiver gets each item sent after it subscribed, in order. Sending never
// waits: the channel keeps the newest `capacity` items, and a receiver that falls
// further behind loses the oldest ones and is told how many on its next receive,
// then continues with the oldest item still kept. An item sent while nobody is
// subscribed is dropped. Each item is stored once and shared, immutable, by every
// receiver that takes it.
//
// Senders may be any thread or task; a sender never blocks on a receiver. A
// receiver belongs to one consumer at a time: poll it with try_receive, wait on a
// thread with receive, or await it from Asio (support/broadcast_async.h).
//
// When the last sender is gone, or one calls close, receivers drain what is left
// and then report closed.
//
// A sender that would rather not overrun a receiver that keeps up can ask how
// far behind the slowest receiver is (backlog) and wait, for a bounded time,
// until it has taken enough (wait_for_room); sending itself still never waits.
//
// Lock order: the channel's one internal lock is innermost; it is never held while
// calling out (item destructors of overwritten items, waking waiters, running
// handlers), so callers may send while holding their own locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <chrono>
#include <memory>
#include <stop_token>
#include <utility>

namespace support {

enum class ReceiveStatus : std::uint8_t {
    item,    // `item` holds the next item
    empty,   // nothing to take now (or a blocking wait was stopped)
    lagged,  // `missed` items were lost; the next receive yields the oldest kept one
    closed,  // every sender is gone and everything was taken
};

template <typename T>
struct Received {
    ReceiveStatus status = ReceiveStatus::empty;
    std::shared_ptr<const T> item;  // with ReceiveStatus::item
    std::uint64_t missed = 0;       // with ReceiveStatus::lagged

    bool has_item() const { return status == ReceiveStatus::item; }
};

namespace detail {

// Fixed-size blocks for the shared item boxes, so that sending in steady state
// reuses the box of an item the channel has already dropped instead of calling
// the heap. Kept alive by every box allocated from it.
class BroadcastBoxPool;
void* allocate_box(BroadcastBoxPool& pool, std::size_t bytes, std::size_t align);
void deallocate_box(BroadcastBoxPool& pool, void* block, std::size_t bytes,
                    std::size_t align) noexcept;

template <typename U>
class BroadcastBoxAllocator {
  public:
    using value_type = U;

    explicit BroadcastBoxAllocator(std::shared_ptr<BroadcastBoxPool> pool)
        : pool_(std::move(pool)) {}
    template <typename V>
    BroadcastBoxAllocator(const BroadcastBoxAllocator<V>& other) : pool_(other.pool_) {}

    U* allocate(std::size_t n) {
        return static_cast<U*>(allocate_box(*pool_, n * sizeof(U), alignof(U)));
    }
    void deallocate(U* p, std::size_t n) noexcept {
        deallocate_box(*pool_, p, n * sizeof(U), alignof(U));
    }

    template <typename V>
    bool operator==(const BroadcastBoxAllocator<V>& other) const {
        return pool_ == other.pool_;
    }

  private:
    template <typename V>
    friend class BroadcastBoxAllocator;
    std::shared_ptr<BroadcastBoxPool> pool_;
};

// Something waiting asynchronously for a receiver to become ready. The channel
// holds it until it is woken or withdrawn; `ready` is called once, outside the
// channel's lock, from whichever thread sent or closed.
class BroadcastWaiter {
  public:
    virtual ~BroadcastWaiter() = default;
    virtual void ready() = 0;

  private:
    friend class BroadcastCore;
    std::shared_ptr<BroadcastWaiter> next_;
    bool queued_ = false;
};

struct RawReceived {
    ReceiveStatus status = ReceiveStatus::empty;
    std::shared_ptr<const void> item;
    std::uint64_t missed = 0;
};

// The type-independent channel; items travel as shared_ptr<const void>.
// Positions are absolute item numbers: the channel has stored items
// [next - min(next, capacity), next) and a receiver at `pos` takes item `pos`.
class BroadcastCore {
  public:
    explicit BroadcastCore(std::size_t capacity);
    BroadcastCore(const BroadcastCore&) = delete;
    BroadcastCore& operator=(const BroadcastCore&) = delete;
    ~BroadcastCore();

    std::size_t capacity() const { return capacity_; }
    const std::shared_ptr<BroadcastBoxPool>& pool() const { return pool_; }

    void add_sender();
    void remove_sender();  // the last one closes the channel
    void close();
    // Whether a send now would reach anybody; lets a sender skip boxing the item.
    bool accepting() const;
    // With `wake` false the item is stored but waiting receivers are not
    // woken yet: a sender with more items at hand wakes them once, with
    // `wake`, after the last.
    bool send(std::shared_ptr<const void> item, bool wake = true);
    void wake();

    // The most items any receiver has yet to take (lost ones not counted).
    std::size_t backlog() const;
    // Waits until the backlog is at most `level`, the channel has closed or
    // has no receiver; false when `deadline` came first.
    bool wait_for_room(std::size_t level, std::chrono::steady_clock::time_point deadline);

    std::uint64_t subscribe();
    // `pos` is the leaving receiver's position: what it has not taken yet is
    // no longer kept for it.
    void unsubscribe(std::uint64_t pos);

    RawReceived try_receive(std::uint64_t& pos);
    RawReceived receive(std::uint64_t& pos, std::stop_token stop);
    // Whether try_receive at `pos` would yield something other than empty.
    bool ready(std::uint64_t pos) const;

    // Queues `waiter` unless `pos` is ready already; returns whether it was queued.
    bool wait(std::uint64_t pos, std::shared_ptr<BroadcastWaiter> waiter);
    // Withdraws a queued waiter; false when it was already woken (its `ready`
    // has been or is about to be called) or never queued.
    bool withdraw(BroadcastWaiter* waiter);

  private:
    struct Shared;
    bool ready_locked(std::uint64_t pos) const;
    RawReceived take_locked(std::uint64_t& pos);
    // One receiver less waits for item `n`; the item when it was the last.
    std::shared_ptr<const void> release_locked(std::uint64_t n);
    std::shared_ptr<BroadcastWaiter> wake_locked();
    // Whether a sender waiting for room is to be told that there is some.
    bool room_made_locked() const;
    void notify_room();
    void notify(std::shared_ptr<BroadcastWaiter> woken, bool blocked);

    const std::size_t capacity_;
    std::shared_ptr<BroadcastBoxPool> pool_;
    std::unique_ptr<Shared> shared_;
};

// Lets the asynchronous layer register a receiver's position with its channel.
struct BroadcastAccess {
    template <typename Receiver>
    static const std::shared_ptr<BroadcastCore>& core(const Receiver& rx) {
        return rx.core_;
    }
    template <typename Receiver>
    static std::uint64_t position(const Receiver& rx) {
        return rx.pos_;
    }
};

// A pool of boxes for items shared by several channels (SharedItems).
std::shared_ptr<BroadcastBoxPool> make_box_pool();

}  // namespace detail

// Items boxed once for sending on several channels, in boxes that are
// reused once every channel has let their item go, so that steady sending
// allocates nothing. Any thread may make items.
template <typename T>
class SharedItems {
  public:
    SharedItems() : pool_(detail::make_box_pool()) {}

    template <typename U>
    std::shared_ptr<const T> make(U&& item) const {
        return std::allocate_shared<T>(detail::BroadcastBoxAllocator<T>(pool_),
                                       std::forward<U>(item));
    }

  private:
    std::shared_ptr<detail::BroadcastBoxPool> pool_;
};

template <typename T>
class BroadcastReceiver;

// The sending side. Copies share one channel; the channel closes when the last
// copy is destroyed or any copy calls close. Every member may be called from
// any thread at once.
template <typename T>
class BroadcastSender {
  public:
    // A channel keeping the newest `capacity` items (0 counts as 1), with no receiver yet.
    explicit BroadcastSender(std::size_t capacity)
        : core_(std::make_shared<detail::BroadcastCore>(capacity)) {
        core_->add_sender();
    }
    BroadcastSender(const BroadcastSender& other) : core_(other.core_) {
        if (core_) core_->add_sender();
    }
    BroadcastSender(BroadcastSender&& other) noexcept = default;
    BroadcastSender& operator=(BroadcastSender other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~BroadcastSender() {
        if (core_) core_->remove_sender();
    }

    // Returns whether any receiver will see the item; false when nobody is
    // subscribed or the channel is closed, in which case the item is dropped.
    bool send(const T& item) const {
        return send_boxed([&] { return box(item); });
    }
    bool send(T&& item) const {
        return send_boxed([&] { return box(std::move(item)); });
    }
    // For an item that is already shared elsewhere (see SharedItems); with
    // `wake` false as send_quietly.
    bool send(std::shared_ptr<const T> item, bool wake = true) const {
        return core_ && item && core_->send(std::move(item), wake);
    }
    // Stores the item without waking waiting receivers: for a sender that
    // has more at hand and calls wake() (or a plain send) after the last,
    // so that a burst costs each waiting receiver one wake-up.
    bool send_quietly(T&& item) const {
        if (!core_ || !core_->accepting()) return false;
        return core_->send(box(std::move(item)), false);
    }
    void wake() const {
        if (core_) core_->wake();
    }

    // How many items the slowest receiver has yet to take.
    std::size_t backlog() const { return core_ ? core_->backlog() : 0; }
    // Blocks this thread until the slowest receiver has at most `level`
    // items left to take (or there is none, or the channel closed); false
    // when `deadline` passed first. For a producer that paces itself to its
    // receivers, never for one that must not wait.
    bool wait_for_room(std::size_t level, std::chrono::steady_clock::time_point deadline) const {
        return !core_ || core_->wait_for_room(level, deadline);
    }

    // A receiver of every item sent from now on.
    BroadcastReceiver<T> subscribe() const { return BroadcastReceiver<T>(core_); }

    void close() const {
        if (core_) core_->close();
    }
    std::size_t capacity() const { return core_ ? core_->capacity() : 0; }

  private:
    template <typename Box>
    bool send_boxed(Box&& make) const {
        if (!core_ || !core_->accepting()) return false;
        return core_->send(make());
    }
    template <typename U>
    std::shared_ptr<const void> box(U&& item) const {
        return std::allocate_shared<T>(detail::BroadcastBoxAllocator<T>(core_->pool()),
                                       std::forward<U>(item));
    }

    std::shared_ptr<detail::BroadcastCore> core_;
};

// The receiving side: a cursor into the channel. Not for concurrent use; it may
// be moved between threads. A moved-from receiver reports closed. An
// asynchronous wait on it (support/broadcast_async.h) must end before the
// receiver is destroyed or moved.
template <typename T>
class BroadcastReceiver {
  public:
    BroadcastReceiver(BroadcastReceiver&& other) noexcept
        : core_(std::move(other.core_)), pos_(other.pos_) {}
    BroadcastReceiver& operator=(BroadcastReceiver&& other) noexcept {
        if (this != &other) {
            release();
            core_ = std::move(other.core_);
            pos_ = other.pos_;
        }
        return *this;
    }
    BroadcastReceiver(const BroadcastReceiver&) = delete;
    BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;
    ~BroadcastReceiver() { release(); }

    // Takes the next item without waiting.
    Received<T> try_receive() {
        if (!core_) return {ReceiveStatus::closed};
        return typed(core_->try_receive(pos_));
    }

    // Waits until there is an item, a loss to report or the channel is closed.
    // Returns empty once `stop` is requested with nothing taken.
    Received<T> receive(std::stop_token stop = {}) {
        if (!core_) return {ReceiveStatus::closed};
        return typed(core_->receive(pos_, std::move(stop)));
    }

  private:
    friend class BroadcastSender<T>;
    friend struct detail::BroadcastAccess;

    explicit BroadcastReceiver(std::shared_ptr<detail::BroadcastCore> core)
        : core_(std::move(core)), pos_(core_ ? core_->subscribe() : 0) {}

    void release() {
        if (core_) core_->unsubscribe(pos_);
        core_.reset();
    }

    static Received<T> typed(detail::RawReceived raw) {
        return {raw.status, std::static_pointer_cast<const T>(std::move(raw.item)), raw.missed};
    }

  private:
    std::shared_ptr<detail::BroadcastCore> core_;
    std::uint64_t pos_ = 0;
};

}  // namespace support
