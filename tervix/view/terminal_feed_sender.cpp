/*
 * Passes host output on to closures held in one locked state. A feed takes the pointer it needs
 * under the lock and calls the closure after releasing it, so feeds on several threads can overlap
 * inside a closure.
 */
#include "tervix/view/terminal_feed_sender.h"

namespace tervix {

void TerminalFeedSender::feed(std::span<const std::uint8_t> bytes) const {
    const auto feedBytes = state_.withLock([](const State& state) { return state.feedBytes; });
    // The pointer is null until configure runs, and the function behind it is empty if configure
    // was given an empty one.
    if (feedBytes && *feedBytes) (*feedBytes)(bytes);
}

void TerminalFeedSender::feed(std::string_view text) const {
    const auto feedText = state_.withLock([](const State& state) { return state.feedText; });
    if (feedText && *feedText) (*feedText)(text);
}

void TerminalFeedSender::feedReplay(std::span<const std::uint8_t> bytes) const {
    const auto replay = state_.withLock([](const State& state) { return state.feedReplay; });
    if (replay && *replay) (*replay)(bytes);
}

void TerminalFeedSender::configure(FeedBytes feedBytes, FeedText feedText, FeedBytes feedReplay) {
    auto bytes = std::make_shared<const FeedBytes>(std::move(feedBytes));
    auto text = std::make_shared<const FeedText>(std::move(feedText));
    auto replay = std::make_shared<const FeedBytes>(std::move(feedReplay));
    // The replaced closures leave the lock in old and are destroyed after it, unless a running
    // feed still holds one.
    State old = state_.withLock([&](State& state) {
        State previous{std::move(state.feedBytes), std::move(state.feedText),
                       std::move(state.feedReplay)};
        state.feedBytes = std::move(bytes);
        state.feedText = std::move(text);
        state.feedReplay = std::move(replay);
        return previous;
    });
}

bool TerminalFeedSender::configured() const {
    return state_.withLock([](const State& state) { return state.feedBytes && *state.feedBytes; });
}

}  // namespace tervix
