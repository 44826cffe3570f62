#include "app/core/workspace/notice_board.h"

namespace app {

void NoticeBoard::show(std::string text, Clock::time_point now) {
    showings_.push_back(Showing{now + kLifetime, text});
    notice_ = std::move(text);
}

void NoticeBoard::setLasting(std::optional<std::string> text) {
    showings_.clear();
    notice_ = std::move(text);
}

bool NoticeBoard::expire(Clock::time_point now) {
    bool changed = false;
    while (!showings_.empty() && showings_.front().deadline <= now) {
        if (notice_ == showings_.front().text) {
            notice_.reset();
            changed = true;
        }
        showings_.pop_front();
    }
    return changed;
}

std::optional<NoticeBoard::Clock::time_point> NoticeBoard::nextDeadline() const {
    if (showings_.empty()) return std::nullopt;
    return showings_.front().deadline;
}

}  // namespace app
