// The view's window onto the active buffer: where it is (as a fraction and
// as a thumb size), moving it by rows, lines and pages, and the flag that
// tells the terminal the user has scrolled back. The scroller widget reads
// and sets the position through this. Main thread only.
#pragma once

#include <optional>

#include "tervix/view/input/input_host.h"
#include "tervix/view/input/wheel_input.h"

namespace tervix::view {

class ScrollNotifications {
  public:
    virtual ~ScrollNotifications() = default;
    // The viewport moved: draw it, refresh the scroller, tell the host
    // (scrolled) and show the overlay scroller.
    virtual void viewportMoved(double position, bool notifyAccessibility) = 0;
    // The scrollback changed size or was cleared.
    virtual void scrollbackChanged(double position) = 0;
    // A local wheel scroll: show the overlay scroller for a moment.
    virtual void showOverlayScroller() = 0;
};

class ScrollController : public WheelActions {
  public:
    ScrollController(InputViewHost& host, ScrollNotifications& notifications);

    double scrollThumbsize();
    double scrollThumbsizeLocked();
    double scrollPosition();
    double scrollPositionLocked();
    bool canScroll();
    bool canScrollLocked();

    // 0 the top of the scrollback, 1 the bottom; clamped.
    void scrollToPosition(double position);
    void scrollTo(int row, bool notifyAccessibility);
    void updateUserScrollingStateLocked(int row);
    void pageUp();
    void pageDown();
    void scrollUp(int lines) override;
    void scrollDown(int lines) override;
    void showOverlayScroller() override;
    void changeScrollback(std::optional<int> lines);
    void clearScrollback();

    bool userScrolling() const { return userScrolling_; }

  private:
    InputViewHost& host_;
    ScrollNotifications& notifications_;
    bool userScrolling_ = false;
};

}  // namespace tervix::view
