// The pointer side of a terminal view: the hit test from view points to
// buffer cells (through a row's visual order), which presses, releases,
// drags and motions become mouse reports for the program, and, when they
// do not, the selection gestures (click, double and triple click, shift
// extension, drag selection with automatic scrolling). Main thread only.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "tervix/core/commands/mouse_mode.h"
#include "tervix/core/buffer/position.h"
#include "tervix/core/output/semantic_prompt_click.h"
#include "tervix/view/input/input_host.h"
#include "tervix/view/input/key_press.h"

namespace tervix::view {

// A pointer event in view points, y counted down from the top edge.
struct PointerEvent {
    double x = 0;
    double y = 0;
    int button = 0;  // 0 left, 1 middle, 2 right
    KeyModifiers modifiers;
    int clickCount = 1;
};

enum class PointerKind : std::uint8_t { press, release, drag, motion };

struct MouseHit {
    Position grid;    // buffer cell: row counted from the top of the scrollback
    Position pixels;  // device pixel inside the grid, from the top left
};

class MouseInputActions {
  public:
    virtual ~MouseInputActions() = default;
    virtual void scrollUp(int lines) = 0;
    virtual void scrollDown(int lines) = 0;
    // Ticks call MouseInput::autoScrollTick every 50 ms until stopped;
    // starting a running timer does nothing.
    virtual void startAutoScrollTimer() = 0;
    virtual void stopAutoScrollTimer() = 0;
    virtual void updateHoverLink(Position grid, std::optional<bool> linkModifier) = 0;
    // Opens (asks the host to open) the link a click hits; false: none.
    virtual bool openLinkForClick(Position grid, bool linkModifier) = 0;
};

class MouseInput {
  public:
    MouseInput(InputViewHost& host, MouseInputActions& actions);

    // When false, presses, releases, drags and the wheel never reach the
    // program (motion in any-event mode still does).
    bool allowMouseReporting = true;
    // Whether the click being pressed opens the link it lands on when
    // released. A host sets it before each press it sees: a click that only
    // moves the focus into the view opens nothing.
    bool clickOpensLinks = true;

    MouseHit calculateMouseHit(double x, double y);
    MouseHit calculateMouseHitLocked(double x, double y);
    int encodeMouseEventLocked(const PointerEvent& event, bool release);
    bool shiftBypassesMouseReportingLocked(const KeyModifiers& modifiers);
    bool shouldReportMouseEvent(const PointerEvent& event, PointerKind kind);

    void mouseDown(const PointerEvent& event);
    void mouseDragged(const PointerEvent& event);
    void mouseUp(const PointerEvent& event);
    // Right and middle buttons; false leaves the event to the widget (the
    // context menu, a middle-click paste).
    bool auxiliaryMouseDown(const PointerEvent& event);
    bool auxiliaryMouseUp(const PointerEvent& event);
    bool auxiliaryMouseDragged(const PointerEvent& event);
    void mouseMoved(const PointerEvent& event);
    void autoScrollTick();

    static int calcScrollingVelocity(int delta, int rows);

    // A report the host built itself; buttons 0 left, 1 middle, 2 right,
    // 4 to 7 the wheel. Sent straight to the host's delegate.
    void sendMouseEvent(int button, bool release, bool shift, bool meta, bool control,
                        std::int64_t col, std::int64_t row, std::optional<std::int64_t> pixelX,
                        std::optional<std::int64_t> pixelY);

    // The terminal's mouse mode, copied when it changes (the terminal
    // delegate's mouseModeChanged, with the lock held).
    void mouseModeChangedLocked();
    MouseMode currentMouseMode() const;

    bool selectionActive();
    std::optional<std::string> getSelection();
    void selectAll();
    void selectNone();
    void selectNoneLocked();

    bool didSelectionDrag() const { return didSelectionDrag_; }
    int autoScrollDelta() const { return autoScrollDelta_; }

  private:
    struct Point {
        double x = 0;
        double y = 0;
    };
    bool reportsLocked(const PointerEvent& event, PointerKind kind);
    void sendReportLocked(const PointerEvent& event, const MouseHit& hit, bool release,
                          bool motion);
    // Sends the event's report when the mode wants it; false otherwise.
    bool reportIfWanted(const PointerEvent& event, PointerKind kind);
    bool isSelectionDrag(Point point, Position hit, int yDisp) const;
    void startSelectionAtPressLocked(Position fallback);

    InputViewHost& host_;
    MouseInputActions& actions_;

    SemanticPromptPointerSnapshot pointerPressSnapshot_;
    std::optional<Point> pointerPressPoint_;
    std::optional<Position> pointerPressGrid_;
    std::optional<Position> pointerPressScreenGrid_;
    bool didSelectionDrag_ = false;
    std::optional<Point> lastSelectionDragPoint_;
    int autoScrollDelta_ = 0;

    mutable std::mutex mouseModeLock_;  // leaf: taken inside the terminal lock
    MouseMode mouseMode_ = MouseMode::off;
};

}  // namespace tervix::view
