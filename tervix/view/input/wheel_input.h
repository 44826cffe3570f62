// Where a wheel or touchpad scroll goes: mouse-wheel reports for the
// program, cursor keys on the alternate screen, the view's own scrollback,
// or nowhere. Touchpad distances accumulate until they make a whole line;
// reports and keys are held to a small budget so a flick cannot flood the
// program. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "tervix/view/input/input_host.h"
#include "tervix/view/input/key_press.h"

namespace tervix::view {

class MouseInput;

enum class WheelRoute : std::uint8_t { mouse, cursorKeys, localScrollback, none };

const char* wheelRouteName(WheelRoute route);

// Sub-line distance carried from one event to the next of the same route.
struct WheelDistanceAccumulator {
    double remainder = 0;
    std::optional<WheelRoute> route;

    // Whole lines in the distance plus what was carried (truncated toward
    // zero); the rest is carried. A different route drops the old rest.
    long long takeWholeLines(double distance, double cellHeight, WheelRoute route);
    void reset() {
        remainder = 0;
        route.reset();
    }
};

// Holds at most 6 and refills at 100 per second.
struct WheelReportBudget {
    double allowance = 6.0;
    std::uint64_t stampNanoseconds = 0;

    int grant(long long requested, std::uint64_t nowNanoseconds);
};

struct WheelEvent {
    double x = 0;  // view points, y down from the top
    double y = 0;
    // Positive toward older lines: points for precise deltas, lines for
    // a classic wheel.
    double scrollingDeltaY = 0;
    double deltaY = 0;  // the raw delta, for the diagnostic log
    bool precise = false;
    bool inverted = false;
    KeyModifiers modifiers;
};

class WheelActions {
  public:
    virtual ~WheelActions() = default;
    virtual void scrollUp(int lines) = 0;
    virtual void scrollDown(int lines) = 0;
    virtual void showOverlayScroller() = 0;
};

class WheelInput {
  public:
    using Clock = std::function<std::uint64_t()>;

    // The clock gives monotonic nanoseconds; the system's by default.
    WheelInput(InputViewHost& host, MouseInput& mouse, WheelActions& actions, Clock clock = {});

    double scrollSensitivity() const { return scrollSensitivity_; }
    void setScrollSensitivity(double value);

    void scrollWheel(const WheelEvent& event);
    WheelRoute chooseRouteLocked(const KeyModifiers& modifiers);

    const WheelDistanceAccumulator& accumulator() const { return accumulator_; }

    // TERVIX_MOUSE_LOG is exactly "1"; read once per process.
    static bool logsMouseInput();

  private:
    void log(const WheelEvent& event, long long lines, const char* detail);

    InputViewHost& host_;
    MouseInput& mouse_;
    WheelActions& actions_;
    Clock clock_;
    WheelDistanceAccumulator accumulator_;
    WheelReportBudget budget_;
    double scrollSensitivity_ = 1.0;
};

}  // namespace tervix::view
