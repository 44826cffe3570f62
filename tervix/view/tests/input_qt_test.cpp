// The Qt side of the view's input, on the offscreen platform: Qt key events
// as the key handling sees them, a preedit shown over the terminal and
// committed, the progress bar following OSC 9;4, and the bell.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTest>
#include <QWheelEvent>

#include "tervix/render/font_set.h"
#include "tervix/view/input/preedit_overlay.h"
#include "tervix/view/input/progress_bar_view.h"
#include "tervix/view/input/qt_key_translation.h"
#include "tervix/view/input/terminal_scroller.h"
#include "tervix/view/input/visual_bell.h"
#include "tervix/view/tests/input_test_widget.h"

// Qt reads the fonts through fontconfig, which keeps what it parsed for the
// life of the process. The leak checker's suppression for that lives with
// our font code; naming that code here links it (and so the suppression)
// into this program.
[[maybe_unused]] __attribute__((used)) static const auto kFontCode = &tervix::render::FontSet::load;

namespace tervix::view {
namespace {

using namespace testing;

// Qt events are made by hand and sent either to the key translation functions or to a
// TestTerminalWidget that hosts the real input controller. Results are read from the bytes the
// widget records, from the state of the controller's child widgets, and from pixels of a grabbed
// image. Each test calls this function first, because widgets can't exist without a QApplication.
// After feeding terminal output, tests of the bar and the bell run the event loop before they
// look.
QApplication& application() {
    // QApplication holds argc by reference and keeps argv, so both must live as long as it does.
    // That is why they are static.
    static int argc = 1;
    static char name[] = "tervix_view_tests";
    static char* argv[] = {name, nullptr};
    // Built on the first call and shared by all later ones, since a process may have only one. It
    // is never deleted, so no test can outlive it.
    static QApplication* app = [] {
        // The platform is chosen while QApplication is being constructed, so this must come first.
        // A value already in the environment wins.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Runs the event loop until the condition holds or two seconds passed.
template <typename Condition>
bool settles(Condition condition) {
    QElapsedTimer timer;
    timer.start();
    // A condition that already holds returns without waiting. qWait handles events as it waits, so
    // timers and animations go on, which a plain sleep would prevent.
    while (!condition() && timer.elapsed() < 2000)
        QTest::qWait(10);
    return condition();
}

// An X key event: X keycode (evdev + 8) and keysym.
QKeyEvent xKey(int key, Qt::KeyboardModifiers mods, quint32 keycode, quint32 keysym,
               const QString& text, QEvent::Type type = QEvent::KeyPress,
               quint32 xState = 0) {
    // Qt takes the native modifiers before the text, while this helper has them last so that they
    // can default to 0.
    return QKeyEvent(type, key, mods, keycode, keysym, xState, text);
}

TEST(QtKeyTranslation, KeyEventsBecomeKeyPresses) {
    application();
    {
        // The text of Ctrl+A is the control character, so the plain letter has to come from the
        // native key data.
        const KeyPress p = keyPressFrom(xKey(Qt::Key_A, Qt::ControlModifier, 38, 'a', "\x01"));
        EXPECT_EQ(p.characters, "\x01");
        EXPECT_EQ(p.charactersIgnoringModifiers, "a");
        EXPECT_EQ(p.charactersWithoutModifiers, "a");
        EXPECT_EQ(p.baseLayoutKey, U'a');
        EXPECT_TRUE(p.modifiers.control);
        EXPECT_FALSE(p.functionalKey);
        EXPECT_EQ(p.keyCode, 38u);
    }
    {
        const KeyPress p =
            keyPressFrom(xKey(Qt::Key_AsciiCircum, Qt::ShiftModifier | Qt::ControlModifier, 15,
                              '^', "\x1e"));
        // Ignoring modifiers still keeps Shift, which gives "^". Without modifiers, Shift is
        // undone too and the key's own "6" remains.
        EXPECT_EQ(p.charactersIgnoringModifiers, "^");
        EXPECT_EQ(p.charactersWithoutModifiers, "6");
    }
    {
        // The text is the same "1" that the digit row gives. The keypad flag and the native keysym
        // tell the two apart.
        const KeyPress p = keyPressFrom(xKey(Qt::Key_1, Qt::KeypadModifier, 87, 0xffb1, "1"));
        EXPECT_EQ(p.functionalKey, KittyFunctionalKey::keypad1);
        EXPECT_EQ(p.charactersIgnoringModifiers, "1");
    }
    {
        const KeyPress p = keyPressFrom(
            xKey(Qt::Key_At, Qt::GroupSwitchModifier | Qt::AltModifier, 24, '@', "@"));
        // Qt may report Alt along with AltGr. If it stayed set, the "@" would be taken for Alt+@.
        EXPECT_TRUE(p.levelThree);
        EXPECT_FALSE(p.modifiers.alt) << "AltGr is not Meta";
    }
    {
        const KeyPress p = keyPressFrom(xKey(Qt::Key_F5, Qt::NoModifier, 71, 0xffc2, ""));
        EXPECT_EQ(p.functionalKey, KittyFunctionalKey::f5);
        const KeyPress enter = keyPressFrom(xKey(Qt::Key_Return, Qt::NoModifier, 36, 0xff0d, "\r"));
        EXPECT_EQ(enter.functionalKey, KittyFunctionalKey::enter);
        EXPECT_FALSE(enter.modifiers.capsLock);
        // Caps Lock comes from the X state's Lock bit; Num Lock (Mod2) is
        // never a modifier of a key.
        const KeyPress locked = keyPressFrom(xKey(Qt::Key_Return, Qt::NoModifier, 36, 0xff0d,
                                                  "\r", QEvent::KeyPress, 0x2 | 0x10));
        EXPECT_TRUE(locked.modifiers.capsLock);
        EXPECT_FALSE(locked.modifiers.numLock);
    }
    {
        // Qt has one key code for both Shift keys, so the side comes from the keysym. The event
        // carries no Shift because its modifiers describe the state before the press; the true
        // argument says the key went down, and the change then includes it.
        const auto down = modifierChangeFrom(
            xKey(Qt::Key_Shift, Qt::NoModifier, 62, 0xffe2, ""), true);
        ASSERT_TRUE(down);
        EXPECT_EQ(down->key, KittyFunctionalKey::rightShift);
        EXPECT_TRUE(down->modifiers.shift);
    }
}

TEST(TerminalInputController, KeysThroughTheWidget) {
    application();
    TestTerminalWidget view;
    auto press = xKey(Qt::Key_A, Qt::ControlModifier, 38, 'a', "\x01");
    // sendEvent delivers before it returns and doesn't take ownership, so an event on the stack is
    // fine and the inputs are complete when they are compared. The widget needs neither focus nor
    // to be shown.
    QApplication::sendEvent(&view, &press);
    auto up = xKey(Qt::Key_Up, Qt::NoModifier, 111, 0xff52, "");
    QApplication::sendEvent(&view, &up);
    auto text = xKey(Qt::Key_X, Qt::NoModifier, 53, 'x', "x");
    QApplication::sendEvent(&view, &text);
    EXPECT_EQ(view.inputs, (std::vector<std::string>{"\x01", "\x1b[A", "x"}));
}

TEST(TerminalInputController, PreeditIsShownOverTheTerminalThenCommitted) {
    application();
    TestTerminalWidget view;
    // Moves the caret to column 2, which leaves room on its left.
    view.feed("$ ");
    // A child widget counts as visible only if its parents are, so the checks on the overlay need
    // the window shown.
    view.show();
    QInputMethodEvent preedit("ni hao", {});
    QApplication::sendEvent(&view, &preedit);
    PreeditOverlay& overlay = view.controller().preeditOverlay();
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_GE(overlay.geometry().top(), 0);
    EXPECT_EQ(overlay.geometry().left(), 4);
    // Text still being composed must not reach the program. Only the commit below sends anything.
    EXPECT_TRUE(view.inputs.empty());
    const QImage shown = view.grab().toImage();
    // Saves the image for a person to look at when the variable names a directory. The test's
    // result doesn't depend on it.
    if (const QByteArray dir = qgetenv("TERVIX_TEST_SCREENSHOTS"); !dir.isEmpty())
        shown.save(QString::fromUtf8(dir) + "/input_preedit.png");
    // Something is drawn where the preedit is.
    bool drawn = false;
    const QRect area = overlay.geometry();
    const QRect caret = view.caretRect();
    // The scan starts two pixels right of the caret so that the caret block can't pass for text.
    // The widget draws its text at a lightness of 220 on a background of about 33, and 150 lies
    // well between them. Both loops stop at the first bright pixel.
    for (int y = area.top(); y < area.bottom() && !drawn; ++y)
        for (int x = caret.right() + 2; x < area.right() && !drawn; ++x)
            drawn = shown.pixelColor(x, y).lightness() > 150;
    EXPECT_TRUE(drawn);

    // The event has a commit string and an empty preedit, so it both sends the text and takes the
    // overlay away. The two characters arrive as one input of six UTF-8 bytes.
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("\xe4\xbd\xa0\xe5\xa5\xbd"));
    QApplication::sendEvent(&view, &commit);
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_EQ(view.inputs, std::vector<std::string>{"\xe4\xbd\xa0\xe5\xa5\xbd"});
}

TEST(TerminalInputController, ProgressBarFollowsOsc94) {
    application();
    TestTerminalWidget view;
    view.show();
    TerminalProgressBarView& bar = view.controller().progressBar();
    // The number after 9;4 is the state and the next one the percentage. The test walks through
    // set (1), error (2), indeterminate (3), paused (4) and removed (0), on the same bar
    // throughout.
    view.feed("\x1b]9;4;1;50\x07");
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar.isVisible());
    EXPECT_EQ(bar.state(), ProgressReportState::set);
    EXPECT_EQ(bar.progress(), 50);
    EXPECT_EQ(bar.height(), 3);
    EXPECT_EQ(bar.width(), view.width());
    // The width is animated, so it reaches half only after some turns of the event loop. The image
    // below must be taken after that.
    EXPECT_TRUE(settles([&] { return bar.barWidth() == view.width() * 0.5; }))
        << "the bar fills half the width, got " << bar.barWidth();
    const QImage half = view.grab().toImage();
    if (const QByteArray dir = qgetenv("TERVIX_TEST_SCREENSHOTS"); !dir.isEmpty())
        half.save(QString::fromUtf8(dir) + "/input_progress_half.png");
    // Row 1 lies inside the bar, which is 3 pixels high. A quarter of the way across is filled at
    // 50 percent, three quarters is not.
    EXPECT_EQ(half.pixelColor(view.width() / 4, 1), bar.barColor());
    EXPECT_NE(half.pixelColor(view.width() * 3 / 4, 1), bar.barColor()) << "no track";

    view.feed("\x1b]9;4;2;30\x07");
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.barColor(), QColor(255, 59, 48));

    view.feed("\x1b]9;4;3\x07");
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar.indeterminate());

    // No percentage is given. The change of state alone must end the indeterminate look.
    view.feed("\x1b]9;4;4\x07");
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar.indeterminate());
    EXPECT_EQ(bar.barColor(), QColor(255, 149, 0));

    view.feed("\x1b]9;4;0\x07");
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar.isVisible());
}

TEST(TerminalInputController, WheelShowsTheOverlayScroller) {
    application();
    TestTerminalWidget view;
    view.show();
    // The widget has 8 rows, so 40 lines leave plenty above the view to scroll back to.
    for (int i = 0; i < 40; ++i)
        view.feed("line " + std::to_string(i) + "\r\n");
    TerminalScroller& scroller = view.controller().scroller();
    EXPECT_FALSE(scroller.overlayVisible());
    // An angle of 120 is one notch of an ordinary wheel, turned up. The pixel distance is left
    // empty, as such a wheel has none to report.
    QWheelEvent wheel(QPointF(20, 20), view.mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    EXPECT_TRUE(scroller.overlayVisible());
    EXPECT_TRUE(view.controller().scrolling().userScrolling());
    // The maximum stands for the bottom, so a smaller value shows that the view has moved back.
    EXPECT_LT(scroller.value(), scroller.maximum());
    if (const QByteArray dir = qgetenv("TERVIX_TEST_SCREENSHOTS"); !dir.isEmpty())
        view.grab().save(QString::fromUtf8(dir) + "/input_scrolled.png");
}

TEST(TerminalInputController, BellsOfOneChunkRingOnce) {
    application();
    TestTerminalWidget view;
    // All ten bells are handled before the event loop runs again, so they join into a single ring.
    view.feed(std::string(10, '\a'));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.bells, 1);
    view.feed("\a");
    QCoreApplication::processEvents();
    EXPECT_EQ(view.bells, 1) << "within the rate limit";

    view.controller().setBellStyle(BellStyle::visual);
    view.feed("\a");
    QCoreApplication::processEvents();
    EXPECT_EQ(view.bells, 1) << "a visual bell does not sound";
    // The flash is a widget of its own below the terminal widget, so finding one shows that the
    // bell was drawn.
    EXPECT_FALSE(view.findChildren<VisualBellFlash*>().isEmpty());
}

TEST(TerminalInputController, ScreenChecksumsNeedTheSetting) {
    application();
    TestTerminalWidget view;
    // The request asks for the checksum of row 1, columns 1 to 3, under the id 1 that the reply
    // repeats. With the setting off the reply is still sent, with zeros, so a program waiting for
    // it isn't left hanging.
    view.feed("abc\x1b[1;1;1;1;1;3*y");
    EXPECT_EQ(view.terminalDelegate().replies, std::vector<std::string>{"\x1bP1!~0000\x1b\\"});
    // The old reply must go, or the count below would include it.
    view.terminalDelegate().replies.clear();
    // The setting is looked up at each request, so it takes effect without a new terminal.
    view.controller().screenReads.allowScreenChecksums = true;
    view.feed("\x1b[1;1;1;1;1;3*y");
    ASSERT_EQ(view.terminalDelegate().replies.size(), 1u);
    EXPECT_NE(view.terminalDelegate().replies[0], "\x1bP1!~0000\x1b\\");
}

}  // namespace
}  // namespace tervix::view
