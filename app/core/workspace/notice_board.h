// The window's notice. A passing notice lives five seconds from each time
// it was shown, and a newer text replaces it at once; each showing keeps
// its own five seconds, also when the same text is shown again while it is
// up. A notice kept until dismissed (what the person must not miss) shows
// whenever no passing notice does, until the person dismisses it. Time is
// given by the caller, which calls `expire` at `nextDeadline`.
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
    // Sets (or clears) the passing notice with no lifetime: it stays until
    // replaced. Pending showings are dropped, so none clears it.
    void setLasting(std::optional<std::string> text);
    // Replaces the notice kept until dismissed.
    void keepUntilDismissed(std::string text);
    // Drops the notice kept until dismissed; returns whether `notice` changed.
    bool dismiss();
    // Clears the passing notice when its last showing is due; returns
    // whether `notice` changed.
    bool expire(Clock::time_point now);

    // The passing notice, else the one kept until dismissed.
    const std::optional<std::string>& notice() const { return passing_ ? passing_ : kept_; }
    // Whether the notice shown is the one kept until dismissed.
    bool dismissable() const { return !passing_ && kept_; }
    std::optional<Clock::time_point> nextDeadline() const;

  private:
    struct Showing {
        Clock::time_point deadline;
        std::string text;
    };
    std::optional<std::string> passing_;
    std::optional<std::string> kept_;
    std::deque<Showing> showings_;  // in deadline order
};

}  // namespace app
