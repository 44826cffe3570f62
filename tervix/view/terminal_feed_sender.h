// The one way a host's output enters a view's terminal, from any thread.
// Configured once by the view; before that every feed does nothing. The
// closures hold the view's render owner, frame signal and counters, never
// the view, so a host may keep feeding after the view is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "tervix/core/threads/locked.h"

namespace tervix {

class TerminalFeedSender {
  public:
    using FeedBytes = std::function<void(std::span<const std::uint8_t>)>;
    using FeedText = std::function<void(std::string_view)>;

    void feed(std::span<const std::uint8_t> bytes) const;
    void feed(std::string_view text) const;
    // History fed again to rebuild the screen only: no reply reaches the
    // program and no side effect runs (Terminal::feedReplay).
    void feedReplay(std::span<const std::uint8_t> bytes) const;
    void configure(FeedBytes feedBytes, FeedText feedText, FeedBytes feedReplay);
    bool configured() const;

  private:
    // Shared, so that a feed takes them from under the lock without copying
    // the closures (which would allocate per feed).
    struct State {
        std::shared_ptr<const FeedBytes> feedBytes;
        std::shared_ptr<const FeedText> feedText;
        std::shared_ptr<const FeedBytes> feedReplay;
    };
    Locked<State> state_;
};

}  // namespace tervix
