// The window's transient notice: each text shown lives five seconds from the
// moment it was shown, and a newer text replaces it at once. Each showing
// clears only its own text, so a newer notice lives its full five seconds.
// Time is given by the caller, which calls `expire` at `nextDeadline`.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>

namespace app {

class NoticeBoard {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kLifetime{5};

    void show(std::string text, Clock::time_point now);
    // Sets (or clears) the notice with no lifetime: it stays until replaced.
    // Pending showings are dropped, so none clears it.
    void setLasting(std::optional<std::string> text);
    // Clears the notice when a showing of the same text is due; returns
    // whether `notice` changed.
    bool expire(Clock::time_point now);

    const std::optional<std::string>& notice() const { return notice_; }
    std::optional<Clock::time_point> nextDeadline() const;

  private:
    struct Showing {
        Clock::time_point deadline;
        std::string text;
    };
    std::optional<std::string> notice_;
    std::deque<Showing> showings_;  // in deadline order
};

}  // namespace app
