// The Qt face of the view's input: it takes the widget's key, input-method,
// mouse, wheel, focus and hover events, runs them through the input
// components, and answers the terminal's input-related delegate calls
// (mouse mode, bell, progress, clipboard, window reports) on the right
// thread. A view installs it on its widget and implements the host.
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tervix/core/terminal/terminal_delegate.h"
#include "tervix/view/input/bell_policy.h"
#include "tervix/view/input/click_chain.h"
#include "tervix/view/input/clipboard_input.h"
#include "tervix/view/input/delegate_responses.h"
#include "tervix/view/input/input_host.h"
#include "tervix/view/input/key_input.h"
#include "tervix/view/input/link_input.h"
#include "tervix/view/input/mouse_input.h"
#include "tervix/view/input/scroll_controller.h"
#include "tervix/view/input/text_input_client.h"
#include "tervix/view/input/wheel_input.h"

class QLabel;
class QTimer;
class QWidget;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class QInputMethodEvent;
class QInputMethodQueryEvent;

namespace tervix::view {

class KeyReleasePairing;
class PreeditOverlay;
class ProgressReportController;
class TerminalProgressBarView;
class TerminalScroller;

// What the controller needs of the view beyond the components' host.
class InputControllerHost : public InputViewHost {
  public:
    virtual QWidget& widget() = 0;
    // The caret cell, in widget coordinates.
    virtual QRect caretRect() = 0;
    virtual QFont normalFont() = 0;
    virtual QColor defaultForeground() = 0;
    virtual QColor defaultBackground() = 0;
    // The viewport moved: draw, refresh the scroller, tell the delegate.
    virtual void viewportMoved(double position, bool notifyAccessibility) = 0;
    virtual void scrollbackChanged(double position) = 0;
    // Find actions belong to the find bar.
    virtual void performFindAction(ViewAction action) { (void)action; }
    // The delegate's bell (sound).
    virtual void bell() {}
    // The pane's working directory as the program reported it (OSC 7).
    virtual std::optional<std::string> workingDirectory() { return std::nullopt; }
};

class TerminalInputController : public QObject,
                                private KeyInputActions,
                                private MouseInputActions,
                                private ScrollNotifications,
                                private LinkActions,
                                private ClipboardAccess {
    Q_OBJECT

  public:
    explicit TerminalInputController(InputControllerHost& host);
    ~TerminalInputController() override;

    KeyInput& keys() { return keys_; }
    TextInputClient& textInput() { return text_; }
    MouseInput& mouse() { return mouse_; }
    ScrollController& scrolling() { return scroll_; }
    WheelInput& wheel() { return wheel_; }
    ClipboardInput& clipboard() { return clipboard_; }
    LinkInput& links() { return links_; }
    TerminalScroller& scroller() { return *scroller_; }
    TerminalProgressBarView& progressBar() { return *progressBar_; }
    PreeditOverlay& preeditOverlay() { return *preedit_; }

    BellStyle bellStyle() const { return bellStyle_; }
    void setBellStyle(BellStyle style);
    ScreenReadPolicy screenReads;

    // Opens a clicked link; by default after showing an OSC 8 link's
    // target, through the desktop, under the rules of resolveLink.
    std::function<void(const ClickedLink&)> openLink;
    std::function<bool(const std::string& target)> confirmOpenLink;
    // The person's answer to pasting unsafe text; a dialog by default.
    std::function<bool(const UnsafePastePreview&)>& confirmUnsafePaste() {
        return clipboard_.confirmUnsafePaste;
    }

    // Menu validation: copy and using the selection for find need a
    // selection; the rest are always available.
    bool isActionEnabled(ViewAction action);

    bool eventFilter(QObject* watched, QEvent* event) override;
    // The view is going away: no more events reach the components. A view
    // calls this first thing in its destructor.
    void detach();
    void handleKeyPress(QKeyEvent& event);
    void handleKeyRelease(QKeyEvent& event);
    void handleInputMethod(QInputMethodEvent& event);
    void handleInputMethodQuery(QInputMethodQueryEvent& event);
    void handleMousePress(QMouseEvent& event);
    void handleMouseMove(QMouseEvent& event);
    void handleMouseRelease(QMouseEvent& event);
    void handleWheel(QWheelEvent& event);

    // Re-lays the overlays after the widget resized.
    void layoutOverlays();
    // The frame pipeline's scroller state.
    void applyScrollerState(bool enabled, double position, double knobProportion);
    void updateMouseTracking();

    // ---- The terminal delegate's calls (parsing thread, lock held) ----
    void mouseModeChangedLocked();
    void bellLocked();
    void progressReportLocked(const ProgressReport& report);
    void clipboardCopyLocked(std::span<const std::uint8_t> content) {
        clipboard_.clipboardCopyLocked(content);
    }
    std::optional<std::vector<std::uint8_t>> clipboardReadLocked() {
        return clipboard_.clipboardReadLocked();
    }
    bool allowsScreenReadsLocked() const { return screenReads.allowScreenChecksums; }

    void deliverBell();
    // `notOpened` tells the person who clicked why the link was not opened:
    // refused, or nothing on this system opens it, which may be known only
    // once the desktop's opener has ended. Not called when it was opened, or
    // when `confirm` said no.
    static void openDefaultLink(const ClickedLink& link,
                                const std::optional<std::string>& workingDirectory,
                                const std::function<bool(const std::string&)>& confirm,
                                std::function<void(const std::string& why)> notOpened);
    // What a terminal without a host that listens does: says so on standard error.
    static void printLinkNotOpened(const std::string& why);

  private:
    // KeyInputActions
    bool performViewAction(ViewAction action) override;
    void pageUp() override { scroll_.pageUp(); }
    void pageDown() override { scroll_.pageDown(); }
    void linkModifierChanged(bool held, const KeyModifiers& modifiers) override;
    // MouseInputActions
    void scrollUp(int lines) override { scroll_.scrollUp(lines); }
    void scrollDown(int lines) override { scroll_.scrollDown(lines); }
    void startAutoScrollTimer() override;
    void stopAutoScrollTimer() override;
    void updateHoverLink(Position grid, std::optional<bool> linkModifier) override;
    bool openLinkForClick(Position grid, bool linkModifier) override;
    // ScrollNotifications
    void viewportMoved(double position, bool notifyAccessibility) override;
    void scrollbackChanged(double position) override;
    void showOverlayScroller() override;
    // LinkActions
    void requestOpenLink(const ClickedLink& link) override;
    void showUrlPreview(const std::optional<std::string>& url) override;
    void trackingInterestChanged() override { updateMouseTracking(); }
    // ClipboardAccess
    std::optional<std::string> readText(ClipboardLocation location) override;
    void writeText(ClipboardLocation location, const std::string& text) override;

    PointerEvent pointerEvent(const QMouseEvent& event, int clickCount) const;
    void updatePreedit();
    void onMain(std::function<void()> work);

    InputControllerHost& host_;
    QWidget* widget_;
    KeyInput keys_;
    TextInputClient text_;
    MouseInput mouse_;
    ScrollController scroll_;
    WheelInput wheel_;
    ClipboardInput clipboard_;
    LinkInput links_;
    BellPolicy bellPolicy_;
    BellStyle bellStyle_ = BellStyle::sound;
    std::atomic<bool> bellPending_{false};

    PreeditOverlay* preedit_;
    TerminalProgressBarView* progressBar_;
    ProgressReportController* progress_;
    TerminalScroller* scroller_;
    QLabel* urlPreview_ = nullptr;
    QTimer* autoScrollTimer_;
    KeyReleasePairing* releasePairing_;
    std::optional<Position> pointerCell_;

    // Click counting: Qt reports double clicks, not triple ones.
    ClickChain clicks_;
    int clickCount_ = 0;
    int pressedButton_ = -1;
};

}  // namespace tervix::view
