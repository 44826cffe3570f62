// Under a real X server (Xvfb): keys typed into a window through the X
// server reach `cat -v` on a pseudo-terminal, which shows their encoding on
// the screen; first in the input test widget, then in the library's own
// terminal view. The test runs itself again under xvfb-run; the keys are
// real X key events made with the XTest extension.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "tervix/host/headless_terminal.h"
#include "tervix/view/local_process_terminal_view.h"
#include "tervix/view/terminal_view.h"
#include "tervix/view/tests/input_test_widget.h"

namespace tervix::view {
namespace {

using namespace testing;

constexpr const char* kChildMarker = "TERVIX_INPUT_XVFB_CHILD";

// libX11 and libXtst are loaded at run time: only this test needs them,
// and Xlib's macros clash with Qt's names, so its few types are spelt here.
struct XDisplayHandle;
using Display = XDisplayHandle;
using KeySym = unsigned long;
using KeyCode = unsigned char;

struct XTest {
    void* x11 = nullptr;
    void* xtst = nullptr;
    Display* (*openDisplay)(const char*) = nullptr;
    KeyCode (*keysymToKeycode)(Display*, KeySym) = nullptr;
    int (*flush)(Display*) = nullptr;
    int (*closeDisplay)(Display*) = nullptr;
    int (*fakeKey)(Display*, unsigned int, int, unsigned long) = nullptr;
    int (*fakeMotion)(Display*, int, int, int, unsigned long) = nullptr;
    Display* display = nullptr;

    bool load() {
        x11 = dlopen("libX11.so.6", RTLD_NOW);
        xtst = dlopen("libXtst.so.6", RTLD_NOW);
        if (!x11 || !xtst) return false;
        openDisplay = reinterpret_cast<decltype(openDisplay)>(dlsym(x11, "XOpenDisplay"));
        keysymToKeycode =
            reinterpret_cast<decltype(keysymToKeycode)>(dlsym(x11, "XKeysymToKeycode"));
        flush = reinterpret_cast<decltype(flush)>(dlsym(x11, "XFlush"));
        closeDisplay = reinterpret_cast<decltype(closeDisplay)>(dlsym(x11, "XCloseDisplay"));
        fakeKey = reinterpret_cast<decltype(fakeKey)>(dlsym(xtst, "XTestFakeKeyEvent"));
        fakeMotion = reinterpret_cast<decltype(fakeMotion)>(dlsym(xtst, "XTestFakeMotionEvent"));
        if (!openDisplay || !keysymToKeycode || !flush || !fakeKey || !fakeMotion) return false;
        display = openDisplay(nullptr);
        return display != nullptr;
    }
    ~XTest() {
        if (display) closeDisplay(display);
    }
    void key(KeySym keysym, bool down) {
        fakeKey(display, keysymToKeycode(display, keysym), down ? 1 : 0, 0);
        flush(display);
        QTest::qWait(20);
    }
    void tap(KeySym keysym) {
        key(keysym, true);
        key(keysym, false);
    }
    void chord(KeySym modifier, KeySym keysym) {
        key(modifier, true);
        tap(keysym);
        key(modifier, false);
    }
};

std::string selfPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return {};
    path[n] = '\0';
    return path;
}

constexpr const char* kCatVExpected = "^A^[x^[[A";

// Shows the window with the keyboard and the pointer on it, types Ctrl+A,
// Alt+x, Up and Return, waits for cat -v's line (row 1) and saves a
// screenshot for a person to look at.
void typeIntoCatV(XTest& x, QWidget& window, const std::function<std::string(int)>& row,
                  const char* screenshot) {
    window.setWindowTitle("tervix input");
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint centre = window.mapToGlobal(window.rect().center());
    x.fakeMotion(x.display, -1, centre.x(), centre.y(), 0);
    x.flush(x.display);
    QTest::qWait(100);

    x.chord(0xffe3 /* Control_L */, 'a');
    x.chord(0xffe9 /* Alt_L */, 'x');
    x.tap(0xff52 /* Up */);
    x.tap(0xff0d /* Return */);

    QElapsedTimer timer;
    timer.start();
    while (row(1) != kCatVExpected && timer.elapsed() < 5000)
        QTest::qWait(20);
    window.repaint();
    QTest::qWait(100);
    const QByteArray dir = qgetenv("TERVIX_TEST_SCREENSHOTS");
    const QString shot =
        (dir.isEmpty() ? QString("/tmp") : QString::fromUtf8(dir)) + "/" + screenshot;
    window.screen()->grabWindow(window.winId()).save(shot);
}

// Runs one test of this file again as a child under xvfb-run, where the
// keys are real X key events; true when this is the child.
bool runInChildUnderXvfb(const char* testName) {
    if (qEnvironmentVariableIsSet(kChildMarker)) return true;
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) {
        ADD_FAILURE() << "xvfb-run is not installed (scripts/install-deps)";
        return false;
    }
    // Qt's D-Bus connection on X keeps a buffer for the life of the
    // process; not a leak of ours.
    char suppressions[] = "/tmp/tervix-input-lsan-XXXXXX";
    const int fd = mkstemp(suppressions);
    EXPECT_GE(fd, 0);
    if (fd < 0) return false;
    const char rule[] = "leak:libdbus-1.so\n";
    EXPECT_EQ(write(fd, rule, sizeof(rule) - 1), ssize_t(sizeof(rule) - 1));
    close(fd);
    const std::string command =
        std::string(kChildMarker) + "=1 QT_QPA_PLATFORM=xcb LSAN_OPTIONS=suppressions=" +
        suppressions + " xvfb-run -a -s '-screen 0 800x600x24' '" + selfPath() +
        "' --gtest_filter=" + testName;
    const int status = std::system(command.c_str());
    unlink(suppressions);
    EXPECT_EQ(status, 0);
    return false;
}

TEST(TerminalInputUnderX, KeysTypedIntoAWindowReachCatV) {
    if (!runInChildUnderXvfb("TerminalInputUnderX.KeysTypedIntoAWindowReachCatV")) return;

    int argc = 1;
    char name[] = "tervix_view_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    XTest x;
    ASSERT_TRUE(x.load()) << "no XTest on this display";

    TerminalOptions options;
    options.cols = 40;
    options.rows = 6;
    auto host = HeadlessTerminal::create(nullptr, options, true, nullptr, nullptr);
    host->process->startProcess("/bin/cat", {"-v"});
    {
        testing::TestTerminalWidget view(&host->terminal(), [host](std::span<const std::uint8_t> b) {
            host->send(b);
        });
        const auto row = [&](int r) { return view.rowText(r); };
        typeIntoCatV(x, view, row, "input_cat_v_xvfb.png");
        EXPECT_EQ(view.inputs, (std::vector<std::string>{"\x01", "\x1b", "x", "\x1b[A", "\r"}));
        EXPECT_EQ(view.rowText(0), kCatVExpected) << "the terminal's echo";
        EXPECT_EQ(view.rowText(1), kCatVExpected) << "cat -v's output";
    }
    host->process->terminate();
    QTest::qWait(100);

    // The same keys typed into the library's own view, with its program.
    {
        QFont font("DejaVu Sans Mono");
        font.setPixelSize(16);
        LocalProcessTerminalView view(QSize(0, 0), font, options);
        const FrameSize cell = *view.cellDimension();
        view.resize(int(std::ceil(cell.width * 40)), int(std::ceil(cell.height * 6)));
        view.startProcess("/bin/cat", {"-v"});
        const auto row = [&](int r) {
            Terminal& t = *view.terminal();
            return t.terminalLock().withLock([&] { return t.rowText(r); });
        };
        typeIntoCatV(x, view, row, "terminal_view_cat_v_xvfb.png");
        EXPECT_EQ(row(0), kCatVExpected) << "the terminal's echo";
        EXPECT_EQ(row(1), kCatVExpected) << "cat -v's output";
        view.terminate();
        QTest::qWait(100);
    }
}

// What a view sends to its program, in order.
class HeldKeyRecorder final : public TerminalViewDelegate {
  public:
    std::string sent;
    void sizeChanged(TerminalView&, int, int) override {}
    void setTerminalTitle(TerminalView&, const std::string&) override {}
    void hostCurrentDirectoryUpdate(TerminalView&, const std::optional<std::string>&) override {}
    void send(TerminalView&, std::span<const std::uint8_t> data) override {
        sent.append(data.begin(), data.end());
    }
    void scrolled(TerminalView&, double) override {}
    void rangeChanged(TerminalView&, int, int) override {}
    void requestOpenLink(TerminalView&, const std::string&,
                         const std::map<std::string, std::string>&) override {}
};

// The sequences of a byte string, each starting at its ESC.
std::vector<std::string> escapeSequences(const std::string& bytes) {
    std::vector<std::string> out;
    for (const char c : bytes) {
        if (c == '\x1b' || out.empty()) out.emplace_back();
        out.back().push_back(c);
    }
    return out;
}

// X repeats a held key as release and press pairs. Held down for 1.5 s
// (the server's repeat starts after 660 ms), Up reports one press, the
// repeats, and one release only when it really goes up.
TEST(TerminalInputUnderX, AHeldKeyReportsOnePressItsRepeatsAndOneRelease) {
    if (!runInChildUnderXvfb("TerminalInputUnderX.AHeldKeyReportsOnePressItsRepeatsAndOneRelease"))
        return;
    ASSERT_EQ(std::system("command -v xdotool >/dev/null 2>&1"), 0)
        << "xdotool is not installed (scripts/install-deps)";

    int argc = 1;
    char name[] = "tervix_view_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    XTest x;
    ASSERT_TRUE(x.load()) << "no XTest on this display";

    QFont font("DejaVu Sans Mono");
    font.setPixelSize(16);
    TerminalOptions options;
    options.cols = 40;
    options.rows = 6;
    TerminalView view(QSize(0, 0), font, options);
    auto keys = std::make_shared<HeldKeyRecorder>();
    view.setTerminalDelegate(keys);
    // Disambiguate and report event types, as a full-screen program asks.
    view.feed(std::string_view("\x1b[>3u"));
    const FrameSize cell = *view.cellDimension();
    view.resize(int(std::ceil(cell.width * 40)), int(std::ceil(cell.height * 6)));
    view.setWindowTitle("tervix held key");
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QPoint centre = view.mapToGlobal(view.rect().center());
    x.fakeMotion(x.display, -1, centre.x(), centre.y(), 0);
    x.flush(x.display);
    QTest::qWait(200);
    view.setFocus();

    QProcess hold;
    hold.start("xdotool", {"keydown", "Up", "sleep", "1.5", "keyup", "Up"});
    ASSERT_TRUE(hold.waitForStarted());
    QElapsedTimer timer;
    timer.start();
    while (hold.state() != QProcess::NotRunning && timer.elapsed() < 10000)
        QTest::qWait(20);
    ASSERT_EQ(hold.exitCode(), 0);
    QTest::qWait(300);

    const std::vector<std::string> sequences = escapeSequences(keys->sent);
    ASSERT_GE(sequences.size(), 3u) << keys->sent;
    EXPECT_EQ(sequences.front(), "\x1b[A") << "the press";
    EXPECT_EQ(sequences.back(), "\x1b[1;1:3A") << "the release";
    std::string all;
    for (const std::string& sequence : sequences)
        all += sequence.substr(1) + " ";
    for (std::size_t i = 1; i + 1 < sequences.size(); ++i)
        EXPECT_EQ(sequences[i], "\x1b[1;1:2A") << "sequence " << i << " is a repeat: " << all;

    // Caps Lock, which Qt names no modifier for, is a lock modifier of the
    // report (its own key is not reported without every key).
    keys->sent.clear();
    QProcess tap;
    tap.start("xdotool", {"key", "Caps_Lock", "Return", "Caps_Lock"});
    ASSERT_TRUE(tap.waitForStarted());
    timer.restart();
    while (tap.state() != QProcess::NotRunning && timer.elapsed() < 10000)
        QTest::qWait(20);
    QTest::qWait(300);
    EXPECT_EQ(keys->sent, "\x1b[13;65u");
}

}  // namespace
}  // namespace tervix::view
