#include "tervix/view/terminal_feed_sender.h"

namespace tervix {

void TerminalFeedSender::feed(std::span<const std::uint8_t> bytes) const {
    const FeedBytes feedBytes = state_.withLock([](const State& state) { return state.feedBytes; });
    if (feedBytes) feedBytes(bytes);
}

void TerminalFeedSender::feed(std::string_view text) const {
    const FeedText feedText = state_.withLock([](const State& state) { return state.feedText; });
    if (feedText) feedText(text);
}

void TerminalFeedSender::feedReplay(std::span<const std::uint8_t> bytes) const {
    const FeedBytes replay = state_.withLock([](const State& state) { return state.feedReplay; });
    if (replay) replay(bytes);
}

void TerminalFeedSender::configure(FeedBytes feedBytes, FeedText feedText, FeedBytes feedReplay) {
    State old = state_.withLock([&](State& state) {
        State previous{std::move(state.feedBytes), std::move(state.feedText),
                       std::move(state.feedReplay)};
        state.feedBytes = std::move(feedBytes);
        state.feedText = std::move(feedText);
        state.feedReplay = std::move(feedReplay);
        return previous;
    });
}

bool TerminalFeedSender::configured() const {
    return state_.withLock([](const State& state) { return static_cast<bool>(state.feedBytes); });
}

}  // namespace tervix
