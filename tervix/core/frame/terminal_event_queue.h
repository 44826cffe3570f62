// What a terminal tells its view from inside a feed (with the terminal lock
// held) that needs main-thread work: kept as bits of a small set and
// delivered on the main thread when the terminal lock is not held there:
// at once for a post on the main thread outside the lock, else in one
// main-thread job that drains everything posted until it runs. Each kind is
// delivered at most once per drain, in raw-value order.
//
// Lock: one leaf lock around the state; never held while a callback runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "tervix/core/frame/main_executor.h"
#include "tervix/core/threads/locked.h"

namespace tervix {

enum class TerminalEvent : std::uint8_t {
    bufferActivated = 0,
    mouseModeChanged = 1,
    bell = 2,
    programStatusChanged = 3,
};

// None for a raw value above 3.
std::optional<TerminalEvent> terminalEventFromRaw(int raw);

class TerminalEventQueue {
  public:
    using OnDrain = std::function<void(TerminalEvent)>;
    using CanDeliverInline = std::function<bool()>;

    explicit TerminalEventQueue(std::shared_ptr<MainExecutor> executor);
    TerminalEventQueue(const TerminalEventQueue&) = delete;
    TerminalEventQueue& operator=(const TerminalEventQueue&) = delete;

    // Once (a second call stops the program). Both run on the main thread.
    void configure(OnDrain onDrain, CanDeliverInline canDeliverInline);
    // Any thread.
    void post(TerminalEvent event);

    int posts() const;
    int drains() const;

  private:
    struct State {
        std::uint32_t pending = 0;
        bool drainScheduled = false;
        int posts = 0;
        int drains = 0;
        bool configured = false;
        OnDrain onDrain;
        CanDeliverInline canDeliverInline;
    };
    using SharedState = Locked<State>;

    static void deliver(SharedState& state, std::uint32_t events);

    std::shared_ptr<MainExecutor> executor_;
    std::shared_ptr<SharedState> state_;
};

}  // namespace tervix
