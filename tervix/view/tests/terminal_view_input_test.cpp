// A real terminal view's input, on the offscreen platform: keys typed into
// a view running `cat -v` reach the program, a drag selects and copies,
// pastes are bracketed or confirmed, the wheel scrolls or reports, a link
// click shows its target first, and the terminal's bells, progress reports,
// clipboard writes and window reports reach the view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWheelEvent>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tervix/core/terminal/terminal.h"
#include "tervix/view/input/preedit_overlay.h"
#include "tervix/view/input/progress_bar_view.h"
#include "tervix/view/input/visual_bell.h"
#include "tervix/view/local_process_terminal_view.h"
#include "tervix/view/terminal_view.h"
#include "tervix/view/terminal_view_input.h"
#include "tervix/view/tests/qt_test_application.h"
#include "tervix/view/tests/view_parts_application.h"

namespace tervix {
namespace {

using testing_support::processEventsUntil;
using testing_support::qtTestApplication;

// The size is given in pixels, not points, so the cell the tests measure doesn't change with the
// screen's DPI.
QFont inputTestFont() {
    QFont font("DejaVu Sans Mono");
    font.setPixelSize(16);
    return font;
}

TerminalOptions inputGrid(int cols, int rows) {
    TerminalOptions options;
    options.cols = cols;
    options.rows = rows;
    return options;
}

// An X key event as Qt delivers it: X keycode (evdev + 8) and keysym.
void typeKey(QWidget& view, int key, Qt::KeyboardModifiers mods, quint32 keycode, quint32 keysym,
             const QString& text) {
    // The native scan code slot carries the X keycode and the virtual key slot the keysym. Both
    // events live on the stack, which sendEvent allows because it delivers them before returning.
    QKeyEvent press(QEvent::KeyPress, key, mods, keycode, keysym, 0, text);
    QCoreApplication::sendEvent(&view, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, keycode, keysym, 0, text);
    QCoreApplication::sendEvent(&view, &release);
}

// Takes the terminal lock for the read. The lambda returns by value, so the row's text is copied
// before the lock is released.
std::string screenRow(TerminalView& view, int row) {
    Terminal& t = *view.terminal();
    return t.terminalLock().withLock([&] { return t.rowText(row); });
}

// Stands in for the program and the host: bytes, scroll positions, opened links, bells and
// clipboard traffic are kept for the tests to compare. The empty overrides take calls that no test
// here looks at.
class InputRecordingDelegate final : public TerminalViewDelegate {
  public:
    std::string sent;
    std::vector<double> scrolls;
    std::vector<std::string> opened;
    int bells = 0;

    void sizeChanged(TerminalView&, int, int) override {}
    void setTerminalTitle(TerminalView&, const std::string&) override {}
    void hostCurrentDirectoryUpdate(TerminalView&, const std::optional<std::string>&) override {}
    void send(TerminalView&, std::span<const std::uint8_t> data) override {
        // Appends, so a reply that arrives in several calls still reads as one string. Tests clear
        // `sent` before the step they measure.
        sent.append(data.begin(), data.end());
    }
    void scrolled(TerminalView&, double position) override { scrolls.push_back(position); }
    void rangeChanged(TerminalView&, int, int) override {}
    void requestOpenLink(TerminalView&, const std::string& link,
                         const std::map<std::string, std::string>&) override {
        opened.push_back(link);
    }
    void bell(TerminalView&) override { ++bells; }
    std::vector<std::string> copied;
    int reads = 0;
    void clipboardCopy(TerminalView&, std::span<const std::uint8_t> content) override {
        copied.emplace_back(content.begin(), content.end());
    }
    std::optional<std::vector<std::uint8_t>> clipboardRead(TerminalView&) override {
        // Counts the question as well as answering it, so a test can tell "the host was never
        // asked" from "the answer was dropped". The bytes "hi" are aGk= in base64.
        ++reads;
        return std::vector<std::uint8_t>{'h', 'i'};
    }
};

// A view without a program: what it sends lands in the delegate.
struct InputView {
    std::unique_ptr<TerminalView> view;
    std::shared_ptr<InputRecordingDelegate> delegate = std::make_shared<InputRecordingDelegate>();
    FrameSize cell;

    // The order matters: Qt needs an application before the first widget, the scale must be fixed
    // before the cell is measured, and the cell must be known before the view gets its size.
    explicit InputView(int cols = 40, int rows = 8) {
        qtTestApplication();
        view = std::make_unique<TerminalView>(QSize(0, 0), inputTestFont(), inputGrid(cols, rows));
        view->setBackingScaleOverride(1);
        view->setTerminalDelegate(delegate);
        cell = *view->cellDimension();
        // Rounds up so that a fractional cell never costs the last column: a cell 9.63 wide would
        // need 385.2 pixels for 40 columns and gets 386.
        view->resize(int(std::ceil(cell.width * cols)), int(std::ceil(cell.height * rows)));
    }
    view::TerminalInputController& input() { return view->input().controller(); }
    void feed(const std::string& text) { view->feed(std::string_view(text)); }
    // Lets posted work (the terminal's replies, hops) run.
    void settle(int ms = 30) {
        // The predicate never holds, so events run for the whole of `ms`. Tests that expect
        // nothing to happen need this, since there is no condition to wait for.
        processEventsUntil([] { return false; }, ms);
    }
    QPointF cellCentre(int col, int row) const {
        // Half a cell in from the corner, so rounding can't move the point into a neighbour:
        // column 2 gives 2.5 cell widths.
        return QPointF((col + 0.5) * cell.width, (row + 0.5) * cell.height);
    }
    // `button` is the one that caused the event, `buttons` those held once it has happened. A
    // release therefore passes no held buttons, and a move passes no causing button.
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, mods);
        QCoreApplication::sendEvent(view.get(), &event);
    }
    void click(QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, mods);
        mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, mods);
    }
    // A click stamped `time` (milliseconds), as the window system stamps
    // the events when the person presses.
    void clickStamped(QPointF at, ulong time) {
        // Press and release share one stamp, so the spacing between two clicks is exactly the
        // difference of their `time` values.
        for (const auto& [type, buttons] :
             {std::pair{QEvent::MouseButtonPress, Qt::MouseButtons(Qt::LeftButton)},
              std::pair{QEvent::MouseButtonRelease, Qt::MouseButtons()}}) {
            QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton, buttons,
                              Qt::NoModifier);
            event.setTimestamp(time);
            QCoreApplication::sendEvent(view.get(), &event);
        }
    }
    std::string selectedText() const {
        // An inactive selection reads as the empty string, which lets the test tables write
        // "nothing selected" as "".
        return view->selection()->active() ? view->selection()->getSelectedText() : std::string();
    }
    // Wheel notches up (positive) or down.
    void wheel(int notches) {
        // Column 2, row 2 counted from zero. Mouse reports count from one, so the program sees
        // this cell as 3;3.
        const QPointF at = cellCentre(2, 2);
        // Qt measures a wheel turn in eighths of a degree and an ordinary notch is 15 degrees,
        // hence 120 per notch. The pixel delta stays empty, as with a plain mouse wheel.
        QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.get(), &event);
    }
    void chord(int key, quint32 keycode, quint32 keysym) {
        // The text is left empty, so the chord has to be recognised from its key, modifiers and
        // native codes.
        typeKey(*view, key, Qt::ControlModifier | Qt::ShiftModifier, keycode, keysym, QString());
    }
    int yDisp() {
        Terminal& t = *view->terminal();
        return t.terminalLock().withLock([&] { return t.buffer().yDisp(); });
    }
};

TEST(TerminalViewInput, KeysTypedIntoTheViewReachCatVAsTheirEncodings) {
    qtTestApplication();
    LocalProcessTerminalView view(QSize(0, 0), inputTestFont(), inputGrid(60, 6));
    view.setBackingScaleOverride(1);
    // Raw, so every key reaches cat at once and control keys are not the
    // line discipline's.
    view.startProcess("/bin/sh", {"-c", "stty raw -echo; printf READY; exec cat -v"});
    // READY is printed after stty has run, so seeing it proves that the terminal device is already
    // raw. A key sent earlier could still be handled by the line discipline. The exec then puts
    // cat in the shell's place.
    ASSERT_TRUE(processEventsUntil([&] { return screenRow(view, 0).starts_with("READY"); }));

    // The rows depend on their order, because a mode stays set until a later row changes it.
    // Ctrl+Left first turns application cursor keys off again, and the Escape row relies on the
    // kitty flag pushed by the row above it.
    const struct {
        const char* name;
        const char* mode;  // fed to the terminal first, as the program would
        int key;
        Qt::KeyboardModifiers mods;
        quint32 keycode, keysym;
        QString text;
        // What `cat -v` prints for the bytes: ESC shows as ^[, NUL as ^@ and CR as ^M. In ^[[1;5D
        // and ^[[97;5u the 5 is 1 plus 4 for Ctrl, and 97 is the code of 'a'.
        std::string shown;
    } cases[] = {
        {"plain letter", "", Qt::Key_A, Qt::NoModifier, 38, 'a', "a", "a"},
        {"shifted letter", "", Qt::Key_A, Qt::ShiftModifier, 38, 'A', "A", "A"},
        {"Ctrl+A", "", Qt::Key_A, Qt::ControlModifier, 38, 'a', "\x01", "^A"},
        {"Ctrl+Space", "", Qt::Key_Space, Qt::ControlModifier, 65, ' ', " ", "^@"},
        {"Alt+x", "", Qt::Key_X, Qt::AltModifier, 53, 'x', "x", "^[x"},
        {"Return", "", Qt::Key_Return, Qt::NoModifier, 36, 0xff0d, "\r", "^M"},
        {"Up, normal cursor keys", "\x1b[?1l", Qt::Key_Up, Qt::NoModifier, 111, 0xff52, "", "^[[A"},
        {"Up, application cursor keys", "\x1b[?1h", Qt::Key_Up, Qt::NoModifier, 111, 0xff52, "",
         "^[OA"},
        {"Ctrl+Left", "\x1b[?1l", Qt::Key_Left, Qt::ControlModifier, 113, 0xff51, "", "^[[1;5D"},
        {"F1", "", Qt::Key_F1, Qt::NoModifier, 67, 0xffbe, "", "^[OP"},
        {"kitty disambiguated Ctrl+A", "\x1b[>1u", Qt::Key_A, Qt::ControlModifier, 38, 'a', "\x01",
         "^[[97;5u"},
        {"kitty disambiguated Escape", "", Qt::Key_Escape, Qt::NoModifier, 9, 0xff1b, "\x1b",
         "^[[27u"},
    };
    // Row 0 is cleared on our side of the pty, so cat sees nothing of it. Waiting for the expected
    // text before the next pass also keeps a late answer out of the following case's row.
    for (const auto& c : cases) {
        // Home and clear, as output from the host would.
        view.feed(std::string("\x1b[H\x1b[2J") + c.mode);
        typeKey(view, c.key, c.mods, c.keycode, c.keysym, c.text);
        // Compares the whole row, not just its start, so surplus bytes after the right encoding
        // fail the case too.
        EXPECT_TRUE(processEventsUntil([&] { return screenRow(view, 0) == c.shown; }, 3000))
            << c.name << ": the screen shows \"" << screenRow(view, 0) << "\"";
    }
    view.terminate();
    // Lets the events that follow the termination run while the view still exists.
    processEventsUntil([] { return false; }, 50);
}

TEST(TerminalViewInput, ADragSelectsAndCtrlShiftCCopiesIt) {
    InputView f;
    f.feed("hello world\r\nsecond line");
    // Empties the clipboard first, so text left there by an earlier test can't pass for the copy.
    QGuiApplication::clipboard()->clear();
    // Presses at 0.5 - 0.4 = 0.1 of a cell, close to the left edge of column 0, so the selection
    // starts before the 'h' and not after it.
    f.mouse(QEvent::MouseButtonPress, f.cellCentre(0, 0) - QPointF(f.cell.width * 0.4, 0),
            Qt::LeftButton, Qt::LeftButton);
    // A first move to column 2 makes the gesture a drag in progress. The next one then has to
    // extend the selection instead of starting it.
    f.mouse(QEvent::MouseMove, f.cellCentre(2, 0), Qt::NoButton, Qt::LeftButton);
    // The selection ends where the cell under the pointer begins.
    f.mouse(QEvent::MouseMove, f.cellCentre(5, 0), Qt::NoButton, Qt::LeftButton);
    f.mouse(QEvent::MouseButtonRelease, f.cellCentre(5, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(f.input().isActionEnabled(view::ViewAction::copy));
    f.chord(Qt::Key_C, 54, 'C');
    // Started at column 0 and ended where column 5 begins, the selection covers columns 0 to 4,
    // the five letters of "hello".
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "hello");
    // The selection is drawn: the frame shows it.
    f.view->show();
    f.settle(100);
    testing_support::saveScreenshot(*f.view, "terminal_view_input_selection");
    f.view->hide();
    // The chords belong to the view, not the program.
    f.settle();
    EXPECT_EQ(f.delegate->sent, "");
}

// Presses make one multi-click by when the person made them (the events'
// stamps), not by when the view got to them: a view kept busy between the
// presses of a quick triple click still selects the line, and presses made
// far apart that arrive together are single clicks.
TEST(TerminalViewInput, ClicksCountByWhenTheyWereMadeNotWhenTheyArrive) {
    // The platform chooses the double-click interval, so the stamps and waits below are derived
    // from it and not fixed.
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // In the first two rows the presses are stamped 100 ms apart but arrive more than an interval
    // apart, and they still count together. In the last two they arrive at once with a gap of
    // interval + 100 in the stamps: the late press is a single click and leaves nothing selected,
    // even after a double click.
    const struct {
        std::vector<int> stamps;  // after the case's first press
        int busyMs;               // between the presses' arrivals
        std::string selected;
    } cases[] = {
        {{0, 100}, interval + 200, "hello"},
        {{0, 100, 200}, interval + 200, "hello world"},
        {{0, interval + 100}, 0, ""},
        {{0, 100, 200 + interval}, 0, ""},
    };
    InputView f;
    f.feed("hello world\r\nsecond line");
    // Base for the stamps of one case. The first case presses at 1000 and 1100, the second starts
    // at 101000, so its first press can't join the clicks before it.
    ulong start = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected + " from " + std::to_string(c.stamps.size()) + " presses");
        for (const int stamp : c.stamps) {
            // Keeps the view waiting between arrivals but not before a case's first press, where
            // the delay would prove nothing.
            if (stamp != 0) f.settle(c.busyMs);
            f.clickStamped(f.cellCentre(1, 0), start + ulong(stamp));
        }
        EXPECT_EQ(f.selectedText(), c.selected);
        start += 100000;  // each case a gesture of its own
    }
}

TEST(TerminalViewInput, CtrlShiftVPastesBracketedWhenAskedAndConfirmsUnsafeText) {
    InputView f;
    std::vector<std::size_t> asked;
    bool answer = false;
    // Installs the question the view asks before an unsafe paste. It records the line count it is
    // shown and answers with whatever the current case has put in `answer`.
    f.input().confirmUnsafePaste() = [&](const view::UnsafePastePreview& preview) {
        asked.push_back(preview.lineCount);
        return answer;
    };
    // "ls\nrm x\n" counts as 2 lines, the break at the end opening no third. Bracketed, it goes
    // out unasked with its line feeds kept between the two markers. Confirmed without brackets,
    // each line feed becomes the carriage return that Enter would send.
    const struct {
        const char* name;
        const char* mode;
        const char* clipboard;
        bool answer;
        std::size_t askedLines;  // 0: not asked
        std::string sent;
    } cases[] = {
        {"a plain line", "\x1b[?2004l", "echo hi", false, 0, "echo hi"},
        {"bracketed", "\x1b[?2004h", "ls\nrm x\n", false, 0, "\x1b[200~ls\nrm x\n\x1b[201~"},
        {"a line break, refused", "\x1b[?2004l", "ls\nrm x\n", false, 2, ""},
        {"a line break, confirmed", "\x1b[?2004l", "ls\nrm x\n", true, 2, "ls\rrm x\r"},
    };
    for (const auto& c : cases) {
        f.feed(c.mode);
        // Lets anything the mode change sets off arrive before `sent` is cleared, so that only the
        // paste is measured.
        f.settle();
        f.delegate->sent.clear();
        asked.clear();
        answer = c.answer;
        QGuiApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
        f.chord(Qt::Key_V, 55, 'V');
        f.settle();
        EXPECT_EQ(f.delegate->sent, c.sent) << c.name;
        // An askedLines of 0 becomes an empty list, meaning the question was never put. Any other
        // value demands exactly one question with that count.
        EXPECT_EQ(asked, c.askedLines ? std::vector<std::size_t>{c.askedLines}
                                      : std::vector<std::size_t>{})
            << c.name;
    }
}

TEST(TerminalViewInput, TheWheelScrollsTheScrollbackOrReportsOnTheAlternateScreen) {
    InputView f;
    for (int i = 0; i < 40; ++i)
        f.feed("line " + std::to_string(i) + "\r\n");
    // Forty lines and the cursor's own row make 41. With eight rows on the screen, 33 of them lie
    // above it.
    const int bottom = f.yDisp();
    ASSERT_GT(bottom, 0);
    f.wheel(2);
    EXPECT_LT(f.yDisp(), bottom) << "wheel up scrolls back";
    ASSERT_FALSE(f.delegate->scrolls.empty());
    // Positions run up to 1.0 at the bottom, so having scrolled back must report something
    // smaller.
    EXPECT_LT(f.delegate->scrolls.back(), 1.0);
    f.settle();
    EXPECT_EQ(f.delegate->sent, "") << "nothing reaches the program";
    // Far more notches than were scrolled up, which also checks that the view stops at the bottom.
    f.wheel(-20);
    EXPECT_EQ(f.yDisp(), bottom);

    // The alternate screen: cursor keys when the program asked for them,
    // wheel reports when it asked for mouse reports.
    f.feed("\x1b[?1049h\x1b[?1007h");
    f.settle();
    f.delegate->sent.clear();
    f.wheel(1);
    f.settle();
    // Searches for one Up instead of comparing the whole string, so the test doesn't fix how many
    // cursor keys a notch is worth.
    EXPECT_NE(f.delegate->sent.find("\x1b[A"), std::string::npos)
        << "alternate scroll sends Up: " << f.delegate->sent;
    f.feed("\x1b[?1000h\x1b[?1006h");
    f.settle();
    f.delegate->sent.clear();
    f.wheel(1);
    f.settle();
    // In the SGR form 64 is the button code for wheel up, 3;3 is the cell at column 2, row 2
    // counted from one, and M marks a press. The exact comparison also proves that no cursor keys
    // are sent alongside the report.
    EXPECT_EQ(f.delegate->sent, "\x1b[<64;3;3M");
}

TEST(TerminalViewInput, AnOsc8LinkShowsItsTargetBeforeItOpensAndARefusedOneNeverOpens) {
    InputView f;
    std::vector<std::string> shown;
    bool answer = true;
    f.input().confirmOpenLink = [&](const std::string& target) {
        shown.push_back(target);
        return answer;
    };
    // "docs" fills columns 0 to 3 and "evil" columns 5 to 8, so the cases click columns 1 and 6.
    // The first target contains a semicolon, the separator of OSC 8 itself, and must come through
    // uncut.
    f.feed(
        "\x1b]8;;https://example.com/a;b\x1b\\docs\x1b]8;;\x1b\\ "
        "\x1b]8;;javascript:alert(1)\x1b\\evil\x1b]8;;\x1b\\");
    // The refused scheme runs with `answer` set to true and still expects nothing shown, so it is
    // the view's own refusal that stops it and not the person's.
    const struct {
        const char* name;
        int col;
        bool answer;
        std::vector<std::string> shown;
        std::vector<std::string> opened;
    } cases[] = {
        {"confirmed", 1, true, {"https://example.com/a;b"}, {"https://example.com/a;b"}},
        {"declined", 1, false, {"https://example.com/a;b"}, {}},
        {"refused scheme", 6, true, {}, {}},
    };
    for (const auto& c : cases) {
        shown.clear();
        f.delegate->opened.clear();
        answer = c.answer;
        f.click(f.cellCentre(c.col, 0), Qt::ControlModifier);
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_EQ(f.delegate->opened, c.opened) << c.name;
    }
    // Without the link modifier a click selects, it opens nothing.
    shown.clear();
    f.click(f.cellCentre(1, 0));
    EXPECT_TRUE(shown.empty());
}

// `clear` under a hovered link takes its underline with it at the next frame.
TEST(TerminalViewInput, AHoverUnderlineGoesWithTheTextItUnderlined) {
    InputView f;
    f.input().links().setLinkHighlightMode(view::LinkHighlightMode::hover);
    f.view->show();
    f.feed("see https://example.com/x here");
    f.settle();
    // The address starts at column 4, after "see ", so column 8 lies inside it. No button is held:
    // this is a hover, not a drag.
    f.mouse(QEvent::MouseMove, f.cellCentre(8, 0), Qt::NoButton, Qt::NoButton);
    // Fatal if the underline never appears, because the check for its removal would then pass
    // without proving anything.
    ASSERT_TRUE(processEventsUntil([&] { return f.view->linkHighlightRange().has_value(); }, 2000));
    // The text goes but the pointer stays where it is, so no mouse event can be what removes the
    // underline.
    f.feed("\x1b[H\x1b[2J");
    EXPECT_TRUE(
        processEventsUntil([&] { return !f.view->linkHighlightRange().has_value(); }, 2000));
}

TEST(TerminalViewInput, TheTerminalsBellsRingOnceThenFlashTheVisualBell) {
    InputView f;
    f.feed(std::string(10, '\a'));
    ASSERT_TRUE(processEventsUntil([&] { return f.delegate->bells > 0; }, 1000));
    // Waits on after the first bell, giving a second one from the same burst time to show up
    // before the count is checked.
    f.settle(50);
    EXPECT_EQ(f.delegate->bells, 1) << "a burst in one output is one bell";

    f.input().setBellStyle(view::BellStyle::visual);
    f.view->show();
    f.feed("\a");
    ASSERT_TRUE(processEventsUntil(
        [&] { return !f.view->findChildren<view::VisualBellFlash*>().empty(); }, 1000));
    EXPECT_EQ(f.delegate->bells, 1) << "a visual bell makes no sound";
    auto* flash = f.view->findChildren<view::VisualBellFlash*>().front();
    EXPECT_EQ(flash->geometry(), f.view->rect());
    // The result isn't checked: this wait only lets the flash become bright enough to be seen in
    // the screenshot.
    processEventsUntil([&] { return flash->opacity() > 0.2; }, 500);
    testing_support::saveScreenshot(*f.view, "terminal_view_input_visual_bell");
    // Looks the children up afresh on each pass. The pointer held above may dangle once the flash
    // has removed itself.
    EXPECT_TRUE(processEventsUntil(
        [&] { return f.view->findChildren<view::VisualBellFlash*>().empty(); }, 2000));
}

TEST(TerminalViewInput, TheProgramsProgressClipboardAndMouseModesReachTheView) {
    InputView f;
    f.view->show();
    view::TerminalProgressBarView& bar = f.input().progressBar();
    // State 1 sets a value, here 50 percent. State 0 further down removes the bar.
    f.feed("\x1b]9;4;1;50\x1b\\");
    ASSERT_TRUE(processEventsUntil([&] { return bar.state() == ProgressReportState::set; }, 1000));
    EXPECT_EQ(bar.progress(), std::optional<std::uint8_t>(50));
    // The bar is a strip three pixels high along the top edge, as wide as the view.
    EXPECT_EQ(bar.geometry(), QRect(0, 0, f.view->width(), 3));
    f.feed("\x1b]9;4;0\x1b\\");
    EXPECT_TRUE(processEventsUntil([&] { return bar.isHidden(); }, 1000));

    // OSC 52 goes to the view's host, each way only while its setting
    // allows it: writes by default, reads not.
    f.feed("\x1b]52;c;aGk=\x1b\\");
    EXPECT_TRUE(processEventsUntil([&] { return !f.delegate->copied.empty(); }, 1000));
    // aGk= is the base64 of "hi": the host gets the decoded bytes, not the encoded text.
    EXPECT_EQ(f.delegate->copied, std::vector<std::string>{"hi"});
    f.input().clipboard().settings.allowOsc52Write = false;
    f.feed("\x1b]52;c;aGk=\x1b\\");
    // A fixed wait, because the refused write gives no event to wait for. The count staying at 1
    // then shows that nothing was passed on.
    f.settle(50);
    EXPECT_EQ(f.delegate->copied.size(), 1u);
    f.delegate->sent.clear();
    f.feed("\x1b]52;c;?\x1b\\");
    f.settle(50);
    EXPECT_EQ(f.delegate->sent, "");
    EXPECT_EQ(f.delegate->reads, 0) << "the host is not even asked";
    f.input().clipboard().settings.allowOsc52Read = true;
    f.feed("\x1b]52;c;?\x1b\\");
    // With reading allowed the same query is answered with the host's "hi", encoded again in the
    // form the write used.
    EXPECT_TRUE(processEventsUntil([&] { return !f.delegate->sent.empty(); }, 1000));
    EXPECT_EQ(f.delegate->sent, "\x1b]52;c;aGk=\x1b\\");

    // All motion reported: the view follows the pointer without a button.
    EXPECT_FALSE(f.view->hasMouseTracking());
    f.feed("\x1b[?1003h");
    EXPECT_TRUE(processEventsUntil([&] { return f.view->hasMouseTracking(); }, 1000));
    f.feed("\x1b[?1003l");
    EXPECT_TRUE(processEventsUntil([&] { return !f.view->hasMouseTracking(); }, 1000));
}

TEST(TerminalViewInput, WindowReportsAndColourQueriesAreAnsweredFromTheView) {
    InputView f;
    const CellPixelSize pixels = *f.view->crossThreadState().cachedCellPixelSize;
    // Returns just what one request brings back: it clears earlier output, feeds the request and
    // gives the posted reply 50 ms to arrive.
    const auto reply = [&](const std::string& request) {
        f.delegate->sent.clear();
        f.feed(request);
        f.settle(50);
        return f.delegate->sent;
    };
    // The reply to request 16 is numbered 6 and gives the cell's height before its width.
    EXPECT_EQ(reply("\x1b[16t"),
              "\x1b[6;" + std::to_string(pixels.height) + ";" + std::to_string(pixels.width) + "t");
    // Checks just the form, since the value depends on the view's default text colour.
    const std::string fgReply = reply("\x1b]10;?\x1b\\");
    EXPECT_TRUE(fgReply.starts_with("\x1b]10;rgb:")) << fgReply;
    // A colour the program sets becomes the view's, and a query that
    // follows in the same output answers it.
    EXPECT_EQ(reply("\x1b]11;rgb:ffff/0000/0000\x1b\\\x1b]11;?\x1b\\"),
              "\x1b]11;rgb:ffff/0000/0000\x1b\\");
    // The 16-bit ffff of the request becomes 255 in the view's 8-bit colour.
    EXPECT_EQ(f.view->nativeBackgroundColor().rgb(), QColor(255, 0, 0).rgb());
    EXPECT_EQ(reply("\x1b]11;?\x1b\\"), "\x1b]11;rgb:ffff/0000/0000\x1b\\") << "and after";
}

TEST(TerminalViewInput, APreeditIsDrawnAtTheCaretAndItsCommitReachesTheProgram) {
    InputView f;
    // Leaves the caret on the second row after "$ ", so an overlay placed at the view's top would
    // be noticed.
    f.feed("first\r\n$ ");
    f.view->show();
    {
        QInputMethodEvent preedit(QString::fromUtf8("にほん"), {});
        QCoreApplication::sendEvent(f.view.get(), &preedit);
    }
    view::PreeditOverlay& overlay = f.input().preeditOverlay();
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.geometry().top(), int(f.cell.height)) << "the preedit is on the caret's row";
    f.settle(100);
    testing_support::saveScreenshot(*f.view, "terminal_view_input_preedit");
    EXPECT_EQ(f.delegate->sent, "") << "nothing is sent while composing";
    {
        QInputMethodEvent commit;
        // The commit event carries an empty preedit, which ends the composition in the same step
        // as it delivers the text.
        commit.setCommitString(QString::fromUtf8("日本"));
        QCoreApplication::sendEvent(f.view.get(), &commit);
    }
    f.settle();
    EXPECT_FALSE(overlay.isVisible());
    // The program receives the committed text as UTF-8, and nothing of the kana that were composed
    // on the way.
    EXPECT_EQ(f.delegate->sent, "日本");
}

}  // namespace
}  // namespace tervix
