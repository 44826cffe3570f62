// The terminal view's input: the view as the host of the input components
// (its terminal under its lock, its input sender, cell metrics, selection,
// delegate and scrolling), the input controller that takes the view's Qt
// events, and the input side of the view's answers to its terminal (mouse
// mode, bell, progress, clipboard, window reports, colours).
//
// Threads: the view's main thread, except the "Locked" calls, which the
// view's terminal delegate makes on the parsing thread with the terminal
// lock held; they only read the view's cross-thread state, post to its event
// queue or hop to the main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tervix/core/frame/prepared_frame.h"
#include "tervix/core/frame/terminal_event_queue.h"
#include "tervix/core/output/program_status.h"
#include "tervix/core/threads/locked.h"
#include "tervix/view/input/terminal_input_controller.h"

namespace tervix {

class TerminalView;

class TerminalViewInput final : public view::InputControllerHost {
  public:
    explicit TerminalViewInput(TerminalView& view);
    ~TerminalViewInput() override;
    TerminalViewInput(const TerminalViewInput&) = delete;
    TerminalViewInput& operator=(const TerminalViewInput&) = delete;

    view::TerminalInputController& controller() { return *controller_; }
    // No more events reach the components; the view calls this first
    // thing in its destructor.
    void detach();
    // The view's UI closed: the pointer's auto-scroll and the progress bar stop.
    void uiClosed();

    // ---- Main thread, from the view ----
    void applyTerminalEvent(TerminalEvent event);
    void applyScrollerState(const ScrollerState& state);
    // A clicked link: refused unless it resolves to something safe to open,
    // an OSC 8 link's target is shown first, then the view delegate opens it.
    void openClickedLink(const view::ClickedLink& link);

    // ---- The terminal delegate's calls (parsing thread, lock held) ----
    void postLocked(TerminalEvent event);
    void mouseModeChangedLocked();
    void programStatusChangedLocked(const std::vector<TerminalProgramStatus>& records);
    std::vector<TerminalProgramStatus> programStatusRecords() const;
    std::optional<std::vector<std::uint8_t>> windowCommandLocked(
        Terminal& source, const WindowManipulationCommand& command);
    std::optional<CellPixelSize> cellSizeInPixelsLocked();
    std::pair<Color, Color> colorsLocked(Terminal& source);
    // A default colour the program set (OSC 10 and 11) answers queries at
    // once, until the view has made it its own (main thread).
    void programColorSetLocked(bool foreground, Color color);
    void programColorApplied(bool foreground, Color color);
    // OSC 52, each only while its setting allows it: the view delegate
    // writes the clipboard, and its answer to a read goes to the program.
    void clipboardCopyLocked(std::span<const std::uint8_t> content);
    void clipboardReadLocked();

    // ---- InputControllerHost ----
    Terminal& terminal() override;
    SelectionService& selection() override;
    void sendInput(std::span<const std::uint8_t> bytes) override;
    void sendToDelegate(std::span<const std::uint8_t> bytes) override;
    void requestFrame() override;
    std::optional<view::CellMetrics> cellMetrics() const override;
    BidiHostPolicy bidiHostPolicy() const override;
    QWidget& widget() override;
    QRect caretRect() override;
    QFont normalFont() override;
    QColor defaultForeground() override;
    QColor defaultBackground() override;
    void viewportMoved(double position, bool notifyAccessibility) override;
    void scrollbackChanged(double position) override;
    void performFindAction(view::ViewAction action) override;
    void bell() override;
    std::optional<std::string> workingDirectory() override;

  private:
    void refreshScroller();
    QColor terminalDefaultColor(bool foreground);

    TerminalView& view_;
    view::TerminalInputController* controller_;
    Locked<std::vector<TerminalProgramStatus>> programStatus_;
    struct ProgramColors {
        std::optional<Color> foreground, background;
    };
    Locked<ProgramColors> programColors_;
    // Main-thread hops find the input through this, or find it gone.
    std::shared_ptr<TerminalViewInput*> self_;
};

}  // namespace tervix
