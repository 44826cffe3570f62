/*
 * Takes in a widget's Qt events and hands each to the part that deals with it: keys, text input,
 * mouse, wheel, scrolling, links or clipboard. The event filter set up in the constructor is the
 * way in, and small helpers first turn Qt's events into the KeyPress, PointerEvent and WheelEvent
 * values that the parts use. The parts call back through methods of this class, which lead to the
 * host, the overlays or the system clipboard. The methods ending in Locked leave widgets alone and
 * queue such work with onMain(), and detach() shuts off both the filter and the queued work.
 */
#include "tervix/view/input/terminal_input_controller.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>
#include <chrono>
#include <cstdio>

#include "tervix/core/terminal/terminal.h"
#include "tervix/view/input/desktop_opener.h"
#include "tervix/view/input/input_text.h"
#include "tervix/view/input/key_release_pairing.h"
#include "tervix/view/input/link_opener.h"
#include "tervix/view/input/preedit_overlay.h"
#include "tervix/view/input/progress_bar_view.h"
#include "tervix/view/input/qt_key_translation.h"
#include "tervix/view/input/terminal_scroller.h"
#include "tervix/view/input/visual_bell.h"

namespace tervix::view {
namespace {

// The size is passed along, so text with a NUL inside is not cut short there.
QString qt(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

KeyModifiers modifiersOf(Qt::KeyboardModifiers mods) {
    KeyModifiers m;
    m.shift = mods & Qt::ShiftModifier;
    m.control = mods & Qt::ControlModifier;
    m.alt = mods & Qt::AltModifier;
    m.super = mods & Qt::MetaModifier;
    return m;
}

// The button numbers that the mouse handling uses. -1 stands for any other button, such as Back,
// whose presses and releases are then ignored.
int reportButton(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton:
            return 0;
        case Qt::MiddleButton:
            return 1;
        case Qt::RightButton:
            return 2;
        default:
            return -1;
    }
}

// Picks out the keys that go to keys_.modifiersChanged() instead of keyDown() and keyUp().
bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
           key == Qt::Key_Meta || key == Qt::Key_AltGr || key == Qt::Key_Super_L ||
           key == Qt::Key_Super_R || key == Qt::Key_CapsLock || key == Qt::Key_Hyper_L ||
           key == Qt::Key_Hyper_R;
}

bool confirmPasteDialog(QWidget* parent, const UnsafePastePreview& preview) {
    QString text =
        QObject::tr("The text to paste has %n line(s) and may run commands at once:", nullptr,
                    int(preview.lineCount));
    text += "\n\n";
    for (const std::string& line : preview.firstLines)
        text += qt(line) + "\n";
    // The dots show that the preview is cut, as with 40 lines of which only the first 5 were
    // handed over.
    if (preview.lineCount > preview.firstLines.size()) text += "…\n";
    QMessageBox box(QMessageBox::Warning, QObject::tr("Paste"), text,
                    QMessageBox::Cancel | QMessageBox::Ok, parent);
    // Without this Qt might take markup in the pasted text for rich text and show something other
    // than what will be pasted.
    box.setTextFormat(Qt::PlainText);
    // Only the label changes; the button still reports Ok, which the result is compared with
    // below.
    box.button(QMessageBox::Ok)->setText(QObject::tr("Paste"));
    // Return pressed out of habit cancels, since the paste may run commands.
    box.setDefaultButton(QMessageBox::Cancel);
    // exec() runs an event loop of its own, so drawing and queued work go on while the question is
    // open. Closing the box counts as Cancel.
    return box.exec() == QMessageBox::Ok;
}

bool confirmLinkDialog(const std::string& target) {
    QMessageBox box(QMessageBox::Question, QObject::tr("Open Link"),
                    QObject::tr("Open this link?") + "\n\n" + qt(target),
                    QMessageBox::Cancel | QMessageBox::Open);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Open);
    return box.exec() == QMessageBox::Open;
}

}  // namespace

// Builds the parts and connects them to each other. As a child object of the widget, the
// controller is deleted with the widget at the latest.
TerminalInputController::TerminalInputController(InputControllerHost& host)
    : QObject(&host.widget()),
      host_(host),
      widget_(&host.widget()),
      keys_(host, *this),
      text_(host, keys_),
      mouse_(host, *this),
      scroll_(host, *this),
      wheel_(host, mouse_, scroll_),
      clipboard_(host, *this, [this](std::function<void()> work) { onMain(std::move(work)); }),
      links_(host, *this),
      preedit_(new PreeditOverlay(&host.widget())),
      progressBar_(new TerminalProgressBarView(&host.widget())),
      progress_(new ProgressReportController(*progressBar_, this)),
      scroller_(new TerminalScroller(&host.widget(), scroll_)),
      autoScrollTimer_(new QTimer(this)),
      releasePairing_(
          new KeyReleasePairing([this](const KeyPress& press) { keys_.keyUp(press); }, this)) {
    // keys_ and text_ refer to each other, so one of the two links can only be made once both
    // exist.
    keys_.setTextInputClient(&text_);
    text_.paste = [this](std::string_view text) { clipboard_.pasteText(text); };
    text_.markedTextChanged = [this] { updatePreedit(); };
    clipboard_.confirmUnsafePaste = [this](const UnsafePastePreview& preview) {
        return confirmPasteDialog(&host_.widget(), preview);
    };
    confirmOpenLink = confirmLinkDialog;
    autoScrollTimer_->setInterval(50);
    connect(autoScrollTimer_, &QTimer::timeout, this, [this] { mouse_.autoScrollTick(); });

    QWidget& w = host.widget();
    // Qt sends input method events only to widgets with this attribute.
    w.setAttribute(Qt::WA_InputMethodEnabled);
    w.setFocusPolicy(Qt::StrongFocus);
    w.setCursor(Qt::IBeamCursor);
    // The filter sees the widget's events before the widget does and can keep them from it.
    w.installEventFilter(this);
    links_.setLinkHighlightMode(LinkHighlightMode::hoverWithModifier);
    // Places the overlays for the present size without waiting for the first Resize event.
    layoutOverlays();
}

TerminalInputController::~TerminalInputController() = default;

// The work is queued even when the caller is on the main thread, so it never runs inside the
// caller, which may hold the terminal lock. Because this object is the call's context, Qt discards
// work still queued when the controller is destroyed; after detach() the work is still delivered
// but the check of widget_ skips it.
void TerminalInputController::onMain(std::function<void()> work) {
    QMetaObject::invokeMethod(
        this,
        [this, work = std::move(work)] {
            if (widget_) work();
        },
        Qt::QueuedConnection);
}

// Cuts the controller off from its widget; a second call does nothing. The cleared widget_ is what
// eventFilter() and the work queued by onMain() test before they act.
void TerminalInputController::detach() {
    if (!widget_) return;
    widget_->removeEventFilter(this);
    autoScrollTimer_->stop();
    releasePairing_->drop();
    widget_ = nullptr;
}

// Returning true ends the event here, so the widget's own handlers do not see it. Leave, FocusOut
// and Resize return false, since the widget has to handle them as well.
bool TerminalInputController::eventFilter(QObject* watched, QEvent* event) {
    if (!widget_ || watched != widget_) return false;
    switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // The program gets every key but the Ctrl+Shift chords, which
            // the application's shortcuts see first.
            auto& key = static_cast<QKeyEvent&>(*event);
            const auto mods = key.modifiers();
            // Accepting the override makes Qt deliver the key as an ordinary KeyPress instead of
            // running a shortcut: Ctrl+C goes to the program, while Ctrl+Shift+C is left to the
            // application.
            if (!((mods & Qt::ControlModifier) && (mods & Qt::ShiftModifier))) key.accept();
            return false;
        }
        case QEvent::KeyPress:
            handleKeyPress(static_cast<QKeyEvent&>(*event));
            return true;
        case QEvent::KeyRelease:
            handleKeyRelease(static_cast<QKeyEvent&>(*event));
            return true;
        case QEvent::InputMethod:
            handleInputMethod(static_cast<QInputMethodEvent&>(*event));
            return true;
        case QEvent::InputMethodQuery:
            handleInputMethodQuery(static_cast<QInputMethodQueryEvent&>(*event));
            return true;
        // Qt sends the second press of a double click as MouseButtonDblClick in place of a press,
        // so both have to be counted as presses.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            handleMousePress(static_cast<QMouseEvent&>(*event));
            return true;
        case QEvent::MouseMove:
            handleMouseMove(static_cast<QMouseEvent&>(*event));
            return true;
        case QEvent::MouseButtonRelease:
            handleMouseRelease(static_cast<QMouseEvent&>(*event));
            return true;
        case QEvent::Wheel:
            handleWheel(static_cast<QWheelEvent&>(*event));
            return true;
        case QEvent::Leave:
            links_.pointerExited();
            return false;
        case QEvent::FocusOut:
            // Done first, so that a key release still held back is dealt with before keys_ learns
            // that the focus is gone.
            releasePairing_->flush();
            keys_.focusLost();
            return false;
        case QEvent::Resize:
            layoutOverlays();
            return false;
        default:
            return false;
    }
}

void TerminalInputController::handleKeyPress(QKeyEvent& event) {
    if (isModifierKey(event.key())) {
        // A held modifier changes nothing while it repeats.
        if (event.isAutoRepeat()) return;
        // A release still held back has to go out ahead of the modifier change, to keep the order
        // in which the keys were moved.
        releasePairing_->flush();
        if (const auto change = modifierChangeFrom(event, true)) keys_.modifiersChanged(*change);
        return;
    }
    KeyPress press = keyPressFrom(event);
    // A press that follows its own held-back release is the X11 repeat of a key that was never let
    // go, so it is marked as a repeat even when Qt does not say so.
    if (releasePairing_->pressRepeatsHeldRelease(event)) press.isRepeat = true;
    keys_.keyDown(press);
}

void TerminalInputController::handleKeyRelease(QKeyEvent& event) {
    // X11 repeats a held key as release and press pairs. Only the real
    // key-up is a release: the repeated presses arrive as repeats.
    if (event.isAutoRepeat()) return;
    if (isModifierKey(event.key())) {
        releasePairing_->flush();
        if (const auto change = modifierChangeFrom(event, false)) keys_.modifiersChanged(*change);
        return;
    }
    // Not passed to keyUp() directly, because a press of the same key right after it would show
    // that the key is still down. The KeyPress is built now, as the event does not outlive this
    // call.
    releasePairing_->release(event, keyPressFrom(event));
}

void TerminalInputController::handleInputMethod(QInputMethodEvent& event) {
    // One event can finish a composition and begin the next, so the finished text is inserted
    // before the new preedit is set.
    if (!event.commitString().isEmpty()) text_.insertText(utf8(event.commitString()));
    // An empty preedit string ends the composition, but only if one is open; an event that merely
    // commits text has nothing to unmark.
    if (!event.preeditString().isEmpty())
        text_.setMarkedText(utf8(event.preeditString()));
    else if (text_.hasMarkedText())
        text_.unmarkText();
    event.accept();
}

// The input method asks for several values at once, as flags in one set, and each known flag is
// answered by itself.
void TerminalInputController::handleInputMethodQuery(QInputMethodQueryEvent& event) {
    const Qt::InputMethodQueries queries = event.queries();
    if (queries & Qt::ImEnabled) event.setValue(Qt::ImEnabled, true);
    // Lets the input method place its candidate window beside the caret.
    if (queries & Qt::ImCursorRectangle) event.setValue(Qt::ImCursorRectangle, host_.caretRect());
    if (queries & Qt::ImFont) event.setValue(Qt::ImFont, host_.normalFont());
    // Position, anchor, surrounding text and selection are answered as empty, so the input method
    // finds no text around the caret to rework.
    if (queries & Qt::ImCursorPosition) event.setValue(Qt::ImCursorPosition, 0);
    if (queries & Qt::ImAnchorPosition) event.setValue(Qt::ImAnchorPosition, 0);
    if (queries & Qt::ImSurroundingText) event.setValue(Qt::ImSurroundingText, QString());
    if (queries & Qt::ImCurrentSelection) event.setValue(Qt::ImCurrentSelection, QString());
    // Word prediction and automatic capitals would change commands as they are typed.
    if (queries & Qt::ImHints)
        event.setValue(Qt::ImHints,
                       int(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhMultiLine));
    event.accept();
}

PointerEvent TerminalInputController::pointerEvent(const QMouseEvent& event, int clicks) const {
    PointerEvent e;
    e.x = event.position().x();
    e.y = event.position().y();
    // A move event has no button of its own and gets -1 here; handleMouseMove() then fills in the
    // held one.
    e.button = reportButton(event.button());
    e.modifiers = modifiersOf(event.modifiers());
    e.clickCount = clicks;
    return e;
}

void TerminalInputController::handleMousePress(QMouseEvent& event) {
    const int button = reportButton(event.button());
    if (button < 0) return;
    host_.widget().setFocus(Qt::MouseFocusReason);
    // Kept in a member, so that the drag and the release that follow carry the same count as their
    // press.
    clickCount_ = clicks_.follow(event);
    pressedButton_ = button;
    const PointerEvent e = pointerEvent(event, clickCount_);
    if (button == 0)
        mouse_.mouseDown(e);
    else
        mouse_.auxiliaryMouseDown(e);
}

void TerminalInputController::handleMouseMove(QMouseEvent& event) {
    PointerEvent e = pointerEvent(event, clickCount_);
    // When several buttons are held, the left one decides, then the right, then the middle: left
    // and right together make a left drag.
    if (event.buttons() & Qt::LeftButton) {
        e.button = 0;
        mouse_.mouseDragged(e);
        return;
    }
    if (event.buttons() & (Qt::RightButton | Qt::MiddleButton)) {
        e.button = (event.buttons() & Qt::RightButton) ? 2 : 1;
        mouse_.auxiliaryMouseDragged(e);
        return;
    }
    // Remembered for linkModifierChanged(), which has to know the cell under a pointer that is at
    // rest.
    pointerCell_ = mouse_.calculateMouseHit(e.x, e.y).grid;
    mouse_.mouseMoved(e);
}

void TerminalInputController::handleMouseRelease(QMouseEvent& event) {
    const int button = reportButton(event.button());
    if (button < 0) return;
    const PointerEvent e = pointerEvent(event, clickCount_);
    pressedButton_ = -1;
    if (button == 0)
        mouse_.mouseUp(e);
    else
        mouse_.auxiliaryMouseUp(e);
}

void TerminalInputController::handleWheel(QWheelEvent& event) {
    WheelEvent e;
    e.x = event.position().x();
    e.y = event.position().y();
    e.modifiers = modifiersOf(event.modifiers());
    e.inverted = event.inverted();
    // Devices that scroll by pixels, mostly touchpads, fill in pixelDelta. It is preferred because
    // an angle may come along with it.
    if (!event.pixelDelta().isNull()) {
        e.precise = true;
        e.scrollingDeltaY = event.pixelDelta().y();
        e.deltaY = e.scrollingDeltaY;
    } else {
        // One notch is 120 eighths of a degree and scrolls the desktop's
        // line count.
        e.scrollingDeltaY = event.angleDelta().y() / 120.0 * QApplication::wheelScrollLines();
        // Counts notches without the desktop's line count: an angle of 240 gives 2 here and, at 3
        // lines a notch, 6 in scrollingDeltaY.
        e.deltaY = event.angleDelta().y() / 120.0;
    }
    wheel_.scrollWheel(e);
    event.accept();
}

void TerminalInputController::layoutOverlays() {
    QWidget& w = host_.widget();
    progressBar_->setGeometry(0, 0, w.width(), 3);
    progressBar_->raise();
    scroller_->follow(w.rect());
    if (urlPreview_) urlPreview_->move(0, w.height() - urlPreview_->height());
    // The caret's place may change with the size, so an open composition is laid out again.
    if (text_.hasMarkedText()) updatePreedit();
}

void TerminalInputController::applyScrollerState(bool enabled, double position,
                                                 double knobProportion) {
    scroller_->applyScrollerState(ScrollerState{enabled, position, knobProportion});
}

void TerminalInputController::updateMouseTracking() {
    // Moves with no button held are asked for only when the program wants them or links react to
    // the pointer. While a button is down Qt sends moves in any case, so drags do not depend on
    // this.
    host_.widget().setMouseTracking(mouse_.currentMouseMode() == MouseMode::anyEvent ||
                                    links_.wantsPointerMotion());
}

void TerminalInputController::updatePreedit() {
    if (!text_.hasMarkedText()) {
        preedit_->hide();
        return;
    }
    const auto metrics = host_.cellMetrics();
    // The 8 is used as long as the host has no cell metrics to give.
    const double cellWidth = metrics ? metrics->cellWidth : 8;
    // Reverse video swaps the overlay's colours as it does the screen's.
    const bool reverse = host_.terminal().terminalLock().withLock(
        [&] { return host_.terminal().modes().reverseColors(); });
    const QColor fg = reverse ? host_.defaultBackground() : host_.defaultForeground();
    const QColor bg = reverse ? host_.defaultForeground() : host_.defaultBackground();
    preedit_->setPreedit(qt(*text_.markedText()), host_.caretRect(), host_.normalFont(), fg, bg,
                         cellWidth);
}

// ---- Key actions ----

bool TerminalInputController::isActionEnabled(ViewAction action) {
    switch (action) {
        case ViewAction::copy:
        case ViewAction::useSelectionForFind:
            // Both actions work on the selection and need one; the others are reported as enabled.
            return mouse_.selectionActive();
        default:
            return true;
    }
}

bool TerminalInputController::performViewAction(ViewAction action) {
    switch (action) {
        case ViewAction::copy:
            // With no selection the action is reported as not done, and the clipboard keeps its
            // content.
            if (!mouse_.selectionActive()) return false;
            clipboard_.copy();
            return true;
        case ViewAction::paste:
            clipboard_.paste(ClipboardLocation::standard);
            return true;
        case ViewAction::selectAll:
            mouse_.selectAll();
            host_.requestFrame();
            return true;
        case ViewAction::showFind:
        case ViewAction::findNext:
        case ViewAction::findPrevious:
        case ViewAction::useSelectionForFind:
            host_.performFindAction(action);
            return true;
        case ViewAction::toggleOptionAsMeta:
            // Flips the setting, so performing the action twice restores it.
            keys_.optionAsMetaKey = !keys_.optionAsMetaKey;
            return true;
    }
    return false;
}

void TerminalInputController::linkModifierChanged(bool held, const KeyModifiers&) {
    // A key event carries no position, so the cell of the last pointer move is used.
    links_.linkModifierChanged(held, pointerCell_);
}

// ---- Pointer actions ----

void TerminalInputController::startAutoScrollTimer() {
    // Starting an active timer would begin its interval anew, and calls that come faster than
    // every 50 ms would keep the tick from ever firing.
    if (!autoScrollTimer_->isActive()) autoScrollTimer_->start();
}

void TerminalInputController::stopAutoScrollTimer() {
    autoScrollTimer_->stop();
}

void TerminalInputController::updateHoverLink(Position grid, std::optional<bool> linkModifier) {
    pointerCell_ = grid;
    links_.updateHoverLink(grid, linkModifier);
}

bool TerminalInputController::openLinkForClick(Position grid, bool linkModifier) {
    return links_.openLinkForClick(grid, linkModifier);
}

// ---- Scrolling ----

void TerminalInputController::viewportMoved(double position, bool notifyAccessibility) {
    host_.viewportMoved(position, notifyAccessibility);
    scroller_->applyScrollerState(
        ScrollerState{scroll_.canScroll(), position, scroll_.scrollThumbsize()});
    // A move also brings the overlay scroller into view, whereas scrollbackChanged() only updates
    // its state.
    scroller_->showOverlayScroller();
}

void TerminalInputController::scrollbackChanged(double position) {
    host_.scrollbackChanged(position);
    scroller_->applyScrollerState(
        ScrollerState{scroll_.canScroll(), position, scroll_.scrollThumbsize()});
}

void TerminalInputController::showOverlayScroller() {
    scroller_->showOverlayScroller();
}

// ---- Links ----

void TerminalInputController::requestOpenLink(const ClickedLink& link) {
    // A handler set here replaces the whole default way, including the resolving of the link and
    // the question to the user.
    if (openLink) {
        openLink(link);
        return;
    }
    openDefaultLink(link, host_.workingDirectory(), confirmOpenLink, printLinkNotOpened);
}

// Resolves the link, asks where needed and hands the target to the desktop. Both callbacks may be
// empty: without confirm the link opens unasked, and without notOpened a failure goes unreported.
void TerminalInputController::openDefaultLink(
    const ClickedLink& link, const std::optional<std::string>& workingDirectory,
    const std::function<bool(const std::string&)>& confirm,
    std::function<void(const std::string& why)> notOpened) {
    const LinkResolution resolution =
        resolveLink(link.link, workingDirectory, QDir::homePath().toStdString());
    if (!resolution.target) {
        // Relies on resolveLink() giving a refusal whenever it gives no target.
        if (notOpened) notOpened("Link not opened: " + resolution.refusal->reason);
        return;
    }
    // A hyperlink's text may say anything; its target is shown first.
    if (link.isExplicit && confirm && !confirm(resolution.target->url)) return;
    // The callback owns its url and notOpened, so it can still run after this function has
    // returned.
    openWithDesktop(QUrl(qt(resolution.target->url)),
                    [url = resolution.target->url, notOpened = std::move(notOpened)](bool opened) {
                        if (!opened && notOpened) notOpened("No application opens " + url);
                    });
}

void TerminalInputController::printLinkNotOpened(const std::string& why) {
    std::fprintf(stderr, "Tervix: %s\n", why.c_str());
}

void TerminalInputController::showUrlPreview(const std::optional<std::string>& url) {
    if (!url) {
        // Deleting a null pointer does nothing, so hiding twice is harmless. The pointer is
        // cleared because layoutOverlays() tests it before moving the label.
        delete urlPreview_;
        urlPreview_ = nullptr;
        return;
    }
    // The label is made and styled when first needed; while it is up, a new url only changes its
    // text, size and place.
    if (!urlPreview_) {
        urlPreview_ = new QLabel(&host_.widget());
        urlPreview_->setTextFormat(Qt::PlainText);
        // Otherwise a label appearing under the pointer would take the mouse from the terminal and
        // cause a Leave event.
        urlPreview_->setAttribute(Qt::WA_TransparentForMouseEvents);
        urlPreview_->setAutoFillBackground(true);
        QPalette palette = urlPreview_->palette();
        // Foreground and background are swapped, to set the label off from the screen around it.
        palette.setColor(QPalette::Window, host_.defaultForeground());
        palette.setColor(QPalette::WindowText, host_.defaultBackground());
        urlPreview_->setPalette(palette);
        QFont font = urlPreview_->font();
        font.setPointSize(9);
        urlPreview_->setFont(font);
    }
    urlPreview_->setText(qt(*url));
    // Has to come before the move, which uses the new height: a label 18 high in a view 600 high
    // goes to y = 582.
    urlPreview_->adjustSize();
    urlPreview_->move(0, host_.widget().height() - urlPreview_->height());
    urlPreview_->show();
    urlPreview_->raise();
}

// ---- Clipboard ----

std::optional<std::string> TerminalInputController::readText(ClipboardLocation location) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const auto mode =
        location == ClipboardLocation::primary ? QClipboard::Selection : QClipboard::Clipboard;
    // Where the platform has no primary selection the answer is no text, and the ordinary
    // clipboard is not read in its place.
    if (location == ClipboardLocation::primary && !clipboard->supportsSelection())
        return std::nullopt;
    const QString text = clipboard->text(mode);
    // A null string gives no value, while one that is empty but not null is returned as empty
    // text.
    if (text.isNull()) return std::nullopt;
    return utf8(text);
}

void TerminalInputController::writeText(ClipboardLocation location, const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const auto mode =
        location == ClipboardLocation::primary ? QClipboard::Selection : QClipboard::Clipboard;
    // Dropped where there is no primary selection, so the ordinary clipboard is not overwritten.
    if (location == ClipboardLocation::primary && !clipboard->supportsSelection()) return;
    clipboard->setText(qt(text), mode);
}

// ---- Delegate calls ----

void TerminalInputController::mouseModeChangedLocked() {
    mouse_.mouseModeChangedLocked();
    // The mode is read when the queued call runs, so after several quick changes the latest one
    // counts.
    onMain([this] { updateMouseTracking(); });
}

void TerminalInputController::bellLocked() {
    // Bells between two turns of the main thread are one bell.
    if (bellPending_.exchange(true)) return;
    onMain([this] {
        // Cleared before the delivery, so a bell that rings during deliverBell() queues a new call
        // instead of being swallowed.
        bellPending_ = false;
        deliverBell();
    });
}

void TerminalInputController::setBellStyle(BellStyle style) {
    bellStyle_ = style;
    // Kept in two places: the policy decides whether a bell is delivered, bellStyle_ decides how.
    bellPolicy_.setStyle(style);
}

void TerminalInputController::deliverBell() {
    // The steady clock never runs backwards, so setting the system time cannot upset the policy's
    // timing.
    const auto now =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count());
    if (!bellPolicy_.shouldDeliver(now)) return;
    // soundAndVisual passes this test and the next, and so gives both signals.
    if (bellStyle_ == BellStyle::sound || bellStyle_ == BellStyle::soundAndVisual) host_.bell();
    if (bellStyle_ == BellStyle::visual || bellStyle_ == BellStyle::soundAndVisual)
        new VisualBellFlash(&host_.widget(), host_.defaultForeground());
}

void TerminalInputController::progressReportLocked(const ProgressReport& report) {
    // The report is copied into the queued call, since the reference may no longer be valid when
    // it runs.
    onMain([this, report] { progress_->report(report); });
}

}  // namespace tervix::view
