/*
 * Turns wheel and touchpad events into mouse reports, cursor keys or local scrolling. scrollWheel
 * chooses a route under the terminal lock, turns the distance into a signed line count, and then
 * delivers it by that route. Precise distances pass through accumulator_, which carries fractions
 * between events; classic wheel steps clear it and are rounded on their own. Mouse reports and
 * cursor keys draw on the same budget_, while local scrolling is not limited by it.
 */
#include "tervix/view/input/wheel_input.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tervix/core/terminal/terminal.h"
#include "tervix/view/input/escape_sequences.h"
#include "tervix/view/input/mouse_input.h"

namespace tervix::view {
namespace {

// The steady clock does not follow changes to the system time, which would otherwise distort the
// budget's refill.
std::uint64_t uptimeNanoseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

constexpr long long kMaximumReportsPerEvent = 6;

}  // namespace

const char* wheelRouteName(WheelRoute route) {
    switch (route) {
        case WheelRoute::mouse: return "mouse";
        case WheelRoute::cursorKeys: return "cursorKeys";
        case WheelRoute::localScrollback: return "localScrollback";
        case WheelRoute::none: return "none";
    }
    return "none";
}

// With cells 20 high, a distance of 30 gives 1 line and carries 10; a further 10 makes 20 and
// gives the next line. Going the other way, -30 gives -1 and carries -10. Unusable input returns 0
// and leaves the carried distance and route as they were.
long long WheelDistanceAccumulator::takeWholeLines(double distance, double cellHeight,
                                                   WheelRoute newRoute) {
    // Written as a negated comparison so that NaN is refused as well.
    if (!(cellHeight > 0) || !std::isfinite(distance)) return 0;
    double total = distance;
    if (route == newRoute) {
        total += remainder;
    } else {
        route = newRoute;
    }
    // Far beyond any wheel; keeps the count representable.
    const double lines = std::clamp(std::trunc(total / cellHeight), -1e15, 1e15);
    remainder = total - cellHeight * lines;
    return static_cast<long long>(lines);
}

// Fractions of a report are kept: from an allowance of 0, 25 ms add 2.5, so a request for 4 is
// granted 2 and 0.5 remains. A request below 1 does not move the stamp, so the time still counts
// at the next real request.
int WheelReportBudget::grant(long long requested, std::uint64_t now) {
    if (requested < 1) return 0;
    std::uint64_t elapsed = 0;
    // A time before the stamp refills nothing. The subtraction is unsigned and would wrap to a
    // huge elapsed time.
    if (now >= stampNanoseconds) {
        elapsed = now - stampNanoseconds;
        stampNanoseconds = now;
    }
    allowance = std::min(allowance + static_cast<double>(elapsed) / 1e9 * 100.0, 6.0);
    const long long available = static_cast<long long>(allowance);
    const long long granted = std::min(requested, available);
    allowance -= static_cast<double>(granted);
    return static_cast<int>(granted);
}

WheelInput::WheelInput(InputViewHost& host, MouseInput& mouse, WheelActions& actions, Clock clock)
    : host_(host), mouse_(mouse), actions_(actions),
      clock_(clock ? std::move(clock) : Clock(uptimeNanoseconds)) {
    // The first refill is measured from construction; the budget itself starts full.
    budget_.stampNanoseconds = clock_();
}

void WheelInput::setScrollSensitivity(double value) {
    // The floor of 0.05 keeps the factor positive, so a setting can neither stop the wheel nor
    // reverse it. A value that is not finite becomes 1.0.
    scrollSensitivity_ = std::isfinite(value) ? std::max(value, 0.05) : 1.0;
}

bool WheelInput::logsMouseInput() {
    static const bool on = [] {
        const char* value = std::getenv("TERVIX_MOUSE_LOG");
        return value && std::strcmp(value, "1") == 0;
    }();
    return on;
}

// The caller must hold the terminal lock. The order matters: the Shift bypass and Alt are tested
// before the mouse mode, so they keep the wheel from a program that asked for reports. On the
// alternate screen, which has no scrollback, they leave nothing to scroll.
WheelRoute WheelInput::chooseRouteLocked(const KeyModifiers& modifiers) {
    Terminal& terminal = host_.terminal();
    const bool alternate = terminal.isCurrentBufferAlternate();
    if (mouse_.shiftBypassesMouseReportingLocked(modifiers) || modifiers.alt)
        return alternate ? WheelRoute::none : WheelRoute::localScrollback;
    if (mouse_.allowMouseReporting && terminal.mouseMode() != MouseMode::off)
        return WheelRoute::mouse;
    if (alternate)
        return terminal.modes().alternateScrollMode() ? WheelRoute::cursorKeys : WheelRoute::none;
    return WheelRoute::localScrollback;
}

void WheelInput::log(const WheelEvent& event, long long lines, const char* detail) {
    if (!logsMouseInput()) return;
    std::fprintf(stderr,
                 "Tervix mouse scroll: deltaY=%g scrollingDeltaY=%g precise=%s inverted=%s "
                 "accumulated=%g lines=%lld %s\n",
                 event.deltaY, event.scrollingDeltaY, event.precise ? "true" : "false",
                 event.inverted ? "true" : "false", accumulator_.remainder, lines, detail);
}

void WheelInput::scrollWheel(const WheelEvent& event) {
    const double d = event.scrollingDeltaY;
    if (d == 0 || !std::isfinite(d)) return;
    const auto metrics = host_.cellMetrics();
    if (!metrics || !(metrics->cellHeight > 0)) return;
    Terminal& terminal = host_.terminal();
    const WheelRoute route =
        terminal.terminalLock().withLock([&] { return chooseRouteLocked(event.modifiers); });
    if (route == WheelRoute::none) {
        // Without this, a fraction gathered before the wheel had nowhere to go could count toward
        // a later scroll.
        accumulator_.reset();
        return;
    }
    const double distance = d * scrollSensitivity_;
    long long lines = 0;
    if (event.precise) {
        lines = accumulator_.takeWholeLines(distance, metrics->cellHeight, route);
        if (lines == 0) {
            log(event, 0, (std::string("route=") + wheelRouteName(route)).c_str());
            return;
        }
    } else {
        accumulator_.reset();
        // The clamp keeps the value within what llround can return. A single step at sensitivity
        // 0.05 rounds to 0 and is raised to one line in the direction of d, so a classic step
        // always moves.
        lines = std::llround(std::clamp(distance, -1e15, 1e15));
        if (lines == 0) lines = d > 0 ? 1 : -1;
    }
    const bool up = lines > 0;
    const long long count = lines < 0 ? -lines : lines;

    switch (route) {
        case WheelRoute::cursorKeys: {
            log(event, lines, up ? "route=alternate key=up" : "route=alternate key=down");
            // Keys beyond the grant are dropped, not queued for later.
            const int granted =
                budget_.grant(std::min(count, kMaximumReportsPerEvent), clock_());
            for (int i = 0; i < granted; ++i) {
                // The cursor key mode is read again for each key, since the program may change it
                // in between. The lock is released before the key is sent.
                const bool app = terminal.terminalLock().withLock(
                    [&] { return terminal.modes().applicationCursor(); });
                if (up)
                    host_.sendInput(app ? EscapeSequences::moveUpApp
                                        : EscapeSequences::moveUpNormal);
                else
                    host_.sendInput(app ? EscapeSequences::moveDownApp
                                        : EscapeSequences::moveDownNormal);
            }
            return;
        }
        case WheelRoute::mouse: {
            const MouseHit hit = mouse_.calculateMouseHit(event.x, event.y);
            log(event, lines, up ? "route=mouse button=4" : "route=mouse button=5");
            // A classic wheel sends one report per event however many lines it counts; a precise
            // scroll asks for one per line, up to 6.
            const long long wanted = event.precise ? std::min(count, kMaximumReportsPerEvent) : 1;
            terminal.terminalLock().withLock([&] {
                const int flags =
                    terminal.encodeButton(up ? 4 : 5, false, event.modifiers.shift,
                                          event.modifiers.alt, event.modifiers.control);
                const int granted = budget_.grant(wanted, clock_());
                // The hit row counts from the top of the buffer, the report from the top of the
                // screen: row 120 with yDisp at 100 is row 20. The clamp keeps it on the screen.
                const int y =
                    std::clamp(hit.grid.row - terminal.buffer().yDisp(), 0, terminal.rows() - 1);
                for (int i = 0; i < granted; ++i)
                    terminal.sendEvent(flags, hit.grid.col, y, hit.pixels.col, hit.pixels.row);
            });
            return;
        }
        case WheelRoute::localScrollback: {
            log(event, lines,
                up ? "route=scrollback direction=up" : "route=scrollback direction=down");
            // The count can reach 1e15, so it is capped before the cast to int.
            const int n = static_cast<int>(std::min<long long>(count, 1 << 30));
            if (up) actions_.scrollUp(n);
            else actions_.scrollDown(n);
            actions_.showOverlayScroller();
            return;
        }
        case WheelRoute::none: return;
    }
}

}  // namespace tervix::view
