// Carries the bytes a view encodes itself (keys, text, clipboard answers)
// to its host, one delivery per send, in call order, always on the main
// thread: a send on the main thread is delivered before it returns (unless
// sends from other threads still wait, which go first); a send from
// another thread is delivered in a later main-thread turn; a send made
// from inside a delivery is delivered after the rest of that batch.
//
// Locks: the sender's and the delivery's are leaves, never held while a
// closure runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "tervix/core/frame/main_executor.h"
#include "tervix/core/threads/locked.h"

namespace tervix {

// The main-thread queue behind an input sender.
class TerminalInputDelivery : public std::enable_shared_from_this<TerminalInputDelivery> {
  public:
    using Sink = std::function<void(std::vector<std::uint8_t>&)>;

    TerminalInputDelivery(std::shared_ptr<MainExecutor> executor, Sink sink);
    // Any thread.
    void enqueue(std::vector<std::uint8_t> bytes);

  private:
    struct State {
        std::vector<std::vector<std::uint8_t>> pending;
        bool drainScheduled = false;
    };
    void drain();

    std::shared_ptr<MainExecutor> executor_;
    Sink sink_;
    Locked<State> state_;
    // Main thread only: the batch being handed out, kept for its capacity.
    std::vector<std::vector<std::uint8_t>> batch_;
};

class TerminalInputSender {
  public:
    using Bytes = std::function<void(const std::vector<std::uint8_t>&)>;
    using Notify = std::function<void()>;

    explicit TerminalInputSender(std::shared_ptr<MainExecutor> executor);

    // Any thread.
    void send(std::span<const std::uint8_t> data);
    // registerInput runs on the sending thread; notifyUI and deliverOnMain
    // on the main thread; deliver on a sending thread that is not the main
    // thread.
    void configure(Bytes registerInput, Notify notifyUI, Bytes deliver, Bytes deliverOnMain);
    // From now on every send goes to the handler, on the sending thread,
    // instead of the view's delegate.
    void replaceDelivery(Bytes handler);

  private:
    struct State {
        Bytes registerInput;
        Notify notifyUI;
        Bytes deliver;
        Bytes deliverOnMain;
    };

    std::shared_ptr<MainExecutor> executor_;
    Locked<State> state_;
};

}  // namespace tervix
