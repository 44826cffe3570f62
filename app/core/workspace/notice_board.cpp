/*
 * Keeps a queue of showings, each with its own deadline, beside the one passing text they may
 * clear. `expire` looks only at the front of the queue, so callers must pass `show` times that
 * never go back.
 */
#include "app/core/workspace/notice_board.h"

#include <algorithm>

namespace app {

void NoticeBoard::show(std::string text, Clock::time_point now) {
    // Copied here because the next line moves the text away.
    showings_.push_back(Showing{now + kLifetime, text});
    passing_ = std::move(text);
}

void NoticeBoard::setLasting(std::optional<std::string> text) {
    showings_.clear();
    passing_ = std::move(text);
}

void NoticeBoard::keepUntilDismissed(std::string text) {
    kept_ = std::move(text);
}

bool NoticeBoard::dismiss() {
    // Taken before the reset: while a passing notice covers the kept one, dropping it changes
    // nothing visible and returns false.
    const bool shown = dismissable();
    kept_.reset();
    return shown;
}

bool NoticeBoard::expire(Clock::time_point now) {
    const std::optional<std::string> before = notice();
    // With "same" shown at 0 s and 2 s, the first showing goes at 5 s and the text at 7 s.
    while (!showings_.empty() && showings_.front().deadline <= now) {
        const Showing due = std::move(showings_.front());
        showings_.pop_front();
        // A later showing of the same text keeps it up for its own time.
        const bool shownAgain =
            std::any_of(showings_.begin(), showings_.end(),
                        [&](const Showing& later) { return later.text == due.text; });
        if (passing_ == due.text && !shownAgain) passing_.reset();
    }
    return notice() != before;
}

std::optional<NoticeBoard::Clock::time_point> NoticeBoard::nextDeadline() const {
    if (showings_.empty()) return std::nullopt;
    return showings_.front().deadline;
}

}  // namespace app
