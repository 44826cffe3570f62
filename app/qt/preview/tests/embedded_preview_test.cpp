// Web previews shown by the helper program (orvane-preview) in a window of
// its own, embedded in the app's window under xvfb-run: the page shows on
// the card with none of the web engine's threads in the app, the window's
// overlays draw over a still of it, a workspace shown again shows its page
// as it was left, keys reach it only after the window's
// own filters and only while it has the focus, and the helper ends with the
// last preview, with its link and with its parent.
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "app/qt/preview/file_preview_loader.h"
#include "app/qt/preview/web/embedded_preview.h"
#include "app/qt/preview/web/file_preview_pane.h"
#include "app/qt/preview/web/preview_helper.h"
#include "app/qt/shell/root_view.h"
#include "app/qt/tests/event_loop_wait.h"
#include "app/qt/tests/workspace_fixture.h"

// Last: Xlib's macros clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef KeyPress
#undef KeyRelease

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace workspace_fixture;

void write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

DaemonClient& idleClient() {
    static DaemonClient client("/nonexistent/orvane-test.sock", "/nonexistent/orvane-daemon");
    return client;
}

// Alive, not merely waiting for its parent to reap it.
bool running(pid_t pid) {
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
    const auto state = stat.rfind(") ");
    return state != std::string::npos && stat.size() > state + 2 && stat[state + 2] != 'Z';
}

// The web engine names the threads of its browser side; none may run here.
std::set<std::string> engineThreadsHere() {
    std::set<std::string> found;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        for (const char* prefix :
             {"Chrome_", "VizCompositor", "ThreadPoolForeg", "ThreadPoolServi", "NetworkService"})
            if (name.rfind(prefix, 0) == 0) found.insert(name);
    }
    return found;
}

// A shown, active window with one pane, a line edit beside the panes to hold
// the focus, and the app's kind of key filter: the command palette's chord
// is taken before any widget sees it.
struct EmbedWindow : QObject {
    Fixture f;
    const bool loadsRealFiles = [this] {
        f.services.previewLoader = [](const std::string& link,
                                      const std::optional<std::string>& cwd) {
            return FilePreviewLoader::loadLink(link, cwd, "/");
        };
        return true;
    }();
    PaneTerminalHosting hosting;
    RootView root{*f.store, idleClient(), hosting};
    QLineEdit* field = new QLineEdit(&root);
    int chords = 0;
    Display* x = XOpenDisplay(nullptr);

    EmbedWindow() {
        root.resize(1200, 760);
        field->setGeometry(20, 700, 200, 24);
        root.show();
        root.activateWindow();
        f.store->apply(layoutSnapshot(1));
        f.terminals.view("t1");
        qApp->installEventFilter(this);
    }
    ~EmbedWindow() override {
        qApp->removeEventFilter(this);
        if (x) XCloseDisplay(x);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_P ||
            key->modifiers() != (Qt::ControlModifier | Qt::ShiftModifier))
            return false;
        ++chords;
        return true;
    }

    EmbeddedPreview* shown() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (auto* e : root.findChildren<EmbeddedPreview*>())
            if (e->isVisible()) return e;
        return nullptr;
    }
    bool ready() {
        return qt_test::waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return shown() && !root.findChild<QWidget*>("previewLoading");
        });
    }
    QImage screen(const QRect& area) {
        QApplication::processEvents();
        return root.screen()
            ->grabWindow(root.winId(), area.x(), area.y(), area.width(), area.height())
            .toImage();
    }
    QRect area(QWidget* w) const { return QRect(w->mapTo(&root, QPoint(0, 0)), w->size()); }

    void click(QWidget* w, QPoint at) {
        const QPoint global = w->mapToGlobal(at);
        XTestFakeMotionEvent(x, -1, global.x(), global.y(), CurrentTime);
        XTestFakeButtonEvent(x, 1, True, CurrentTime);
        XTestFakeButtonEvent(x, 1, False, CurrentTime);
        XSync(x, False);
    }
    void type(KeySym symbol, std::initializer_list<KeySym> held = {}) {
        for (KeySym h : held)
            XTestFakeKeyEvent(x, XKeysymToKeycode(x, h), True, CurrentTime);
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, symbol), True, CurrentTime);
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, symbol), False, CurrentTime);
        for (KeySym h : held)
            XTestFakeKeyEvent(x, XKeysymToKeycode(x, h), False, CurrentTime);
        XSync(x, False);
    }
    const std::vector<std::string>& pasted() { return f.views["t1"]->pasted; }
};

// How many pixels of a picture are dark (text).
int darkPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 100) ++n;
    return n;
}

double meanGray(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(image.pixel(x, y));
    return sum / std::max(1, image.width() * image.height());
}

TEST(EmbeddedPreview, ShowsThePageOnTheCardAndUnderOverlaysAsAStill) {
    QTemporaryDir tmp;
    const fs::path d = tmp.path().toStdString();
    std::string body = "# Notes\n\n";
    for (int i = 0; i < 40; ++i)
        body += "Line " + std::to_string(i) + " of **bold** words and `code`.\n\n";
    write(d / "notes.md", body);
    EmbedWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.root));
    // A Markdown page is made off the main thread. The workspace left and
    // shown again before it is made, the page made for the preview left
    // goes nowhere: only the one made for the preview shown again shows.
    QThreadPool* pool = QThreadPool::globalInstance();
    QSemaphore held;
    for (int i = 0; i < pool->maxThreadCount(); ++i) pool->start([&held] { held.acquire(); });
    ASSERT_TRUE(w.f.store->openPreview((d / "notes.md").string(), "t1"));
    w.f.store->selectSession("o");
    w.f.store->selectSession("default");
    held.release(pool->maxThreadCount());
    pool->waitForDone();
    ASSERT_TRUE(w.ready());
    EXPECT_EQ(w.root.findChildren<EmbeddedPreview*>().size(), 1);
    EmbeddedPreview* page = w.shown();
    const qint64 helper = PreviewHelper::shared().processId();
    ASSERT_GT(helper, 0);
    EXPECT_EQ(engineThreadsHere(), std::set<std::string>());

    // The page's own text, over the card's colour: the corner of the page
    // is the card's pixel just outside it.
    const QRect shownArea = w.area(page);
    // The right part of the panel, away from the palette's card.
    const QRect strip(shownArea.right() - 200, shownArea.top() + 20, 190, 300);
    // The page is laid out and drawn in steps: its picture counts once it
    // holds its text and has stopped changing.
    QImage before;
    ASSERT_TRUE(qt_test::waitFor(
        [&] {
            QImage now = w.screen(strip);
            const bool settled = darkPixels(now) > 200 && now == before;
            before = std::move(now);
            if (!settled) QTest::qWait(100);
            return settled;
        },
        20000));
    const QRgb card = w.screen(QRect(shownArea.topLeft() - QPoint(4, 4), QSize(1, 1))).pixel(0, 0);
    const QRgb corner =
        w.screen(QRect(shownArea.topLeft() + QPoint(2, 2), QSize(1, 1))).pixel(0, 0);
    EXPECT_EQ(QColor(corner).name(), QColor(card).name());

    // The palette shades the whole window: the page's text stays under the
    // shade, whose tint covers the page too (a page drawn over the overlay
    // would show unshaded).
    w.f.store->setPaletteOpen(true);
    ASSERT_TRUE(qt_test::waitFor([&] { return meanGray(w.screen(strip)) < meanGray(before) * 0.9; },
                                 10000));
    const QImage shaded = w.screen(strip);
    EXPECT_GT(darkPixels(shaded), darkPixels(before) * 9 / 10);
    w.f.store->setPaletteOpen(false);
    ASSERT_TRUE(qt_test::waitFor([&] { return w.screen(strip) == before; }, 10000));

    // Left for another workspace and shown again, the page is the one left,
    // on the panel as the panel shows: nothing loads anew, and the helper
    // that shows it is the one that did.
    const QPointer<EmbeddedPreview> left(page);
    w.f.store->selectSession("o");
    ASSERT_TRUE(qt_test::waitFor([&] { return !left || !left->isVisible(); }));
    w.f.store->selectSession("default");
    ASSERT_TRUE(qt_test::waitFor([&] { return w.shown() != nullptr; }));
    EXPECT_EQ(w.shown(), left.data());
    EXPECT_EQ(w.root.findChild<QWidget*>("previewLoading"), nullptr);
    EXPECT_EQ(PreviewHelper::shared().processId(), helper);
    EXPECT_TRUE(qt_test::waitFor([&] { return w.screen(strip) == before; }, 10000));

    // Closing the panel ends the helper.
    w.f.store->closePreview();
    EXPECT_TRUE(qt_test::waitFor(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !running(pid_t(helper));
        },
        10000));
    EXPECT_EQ(engineThreadsHere(), std::set<std::string>());
}

TEST(EmbeddedPreview, KeysReachThePageOnlyWithTheFocusAndAfterTheWindowsFilters) {
    QTemporaryDir tmp;
    const fs::path d = tmp.path().toStdString();
    // The keys the page saw go to the pane as one paste at Return (a paste
    // counts only right after a key or click of the person's).
    write(d / "keys.html",
          "<html><body><p>keys</p><script>var keys = [];document.addEventListener('keydown', "
          "function (e) { if (e.key != 'Enter') { keys.push(e.key); return; } "
          "window.webkit.messageHandlers.orvane.postMessage(keys.join(' ')); keys = []; });"
          "</script></body></html>");
    EmbedWindow w;
    ASSERT_TRUE(w.x);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.root));
    ASSERT_TRUE(w.f.store->openPreview((d / "keys.html").string(), "t1"));
    ASSERT_TRUE(w.ready());
    EmbeddedPreview* page = w.shown();

    // The line edit has the focus; the pointer rests on the page.
    w.field->setFocus();
    w.click(w.field, QPoint(5, 5));
    ASSERT_TRUE(qt_test::waitFor([&] { return QApplication::focusWidget() == w.field; }));
    const QPoint inside(page->width() / 2, page->height() / 2);
    XTestFakeMotionEvent(w.x, -1, page->mapToGlobal(inside).x(), page->mapToGlobal(inside).y(),
                         CurrentTime);
    w.type(XK_a);
    ASSERT_TRUE(qt_test::waitFor([&] { return w.field->text() == "a"; }));

    // A click gives the page the focus; its keys reach it, the window's
    // chord does not.
    w.click(page, inside);
    ASSERT_TRUE(qt_test::waitFor([&] { return QApplication::focusWidget() == page; }));
    w.type(XK_b);
    w.type(XK_p, {XK_Control_L, XK_Shift_L});
    w.type(XK_Tab);
    w.type(XK_Return);
    // The chord's modifiers reach the page, as they reach a page in the
    // window; its letter does not.
    ASSERT_TRUE(qt_test::waitFor([&] { return w.pasted().size() == 1; }));
    EXPECT_EQ(w.pasted().front(), "b Control Shift Tab");
    EXPECT_EQ(w.chords, 1);
    EXPECT_EQ(w.field->text(), "a");
    EXPECT_EQ(QApplication::focusWidget(), page);

    // Back in the line edit, keys are its own again.
    w.click(w.field, QPoint(5, 5));
    ASSERT_TRUE(qt_test::waitFor([&] { return QApplication::focusWidget() == w.field; }));
    w.field->end(false);
    w.type(XK_c);
    w.type(XK_Return);
    ASSERT_TRUE(qt_test::waitFor([&] { return w.field->text() == "ac"; }));
    qt_test::waitFor([] { return false; }, 300);
    EXPECT_EQ(w.pasted().size(), 1u);
    w.f.store->closePreview();
}

// While it lives, standard error of this process, and of the helpers it
// starts, goes to a file.
class StandardErrorToFile {
  public:
    explicit StandardErrorToFile(const fs::path& file) : saved_(::dup(2)) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StandardErrorToFile() {
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    StandardErrorToFile(const StandardErrorToFile&) = delete;
    StandardErrorToFile& operator=(const StandardErrorToFile&) = delete;

  private:
    int saved_;
};

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The web engine reports its start-up (the sandbox, GL, its switches), and a
// page its errors, on standard error: the terminal that started the app. They
// stay out of it, unless the person's own logging rules ask for them.
TEST(EmbeddedPreview, TheWebEnginesReportsStayOutOfTheTerminalUnlessAskedFor) {
    QTemporaryDir tmp;
    const fs::path d = tmp.path().toStdString();
    // The page also says what it is told of its own life.
    write(d / "page.html",
          "<p>Hello</p><script>for (const e of ['visibilitychange', 'freeze', 'resume']) "
          "document.addEventListener(e, function () { console.log('page ' + e + ' ' + "
          "document.visibilityState); });notAFunction();</script>\n");
    struct Case {
        const char* rules;  // QT_LOGGING_RULES, none: unset
        bool reported;
    };
    for (const Case& c :
         {Case{nullptr, false}, Case{"qt.webenginecontext.info=true;js=true", true}}) {
        SCOPED_TRACE(c.rules ? c.rules : "no rules of the person's own");
        if (c.rules)
            qputenv("QT_LOGGING_RULES", c.rules);
        else
            qunsetenv("QT_LOGGING_RULES");
        const fs::path log = d / "stderr.txt";
        {
            StandardErrorToFile redirected(log);
            EmbedWindow w;
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w.root));
            ASSERT_TRUE(w.f.store->openPreview((d / "page.html").string(), "t1"));
            ASSERT_TRUE(w.ready());
            const qint64 helper = PreviewHelper::shared().processId();
            ASSERT_GT(helper, 0);
            // The page has run its script once it is shown; its error, when
            // reported, is on its way.
            if (c.reported) {
                EXPECT_TRUE(qt_test::waitFor(
                    [&] { return contents(log).find("notAFunction") != std::string::npos; },
                    10000));
                // Kept while its workspace is not shown, the page is hidden
                // and frozen (its scripts and animations do no work), and
                // goes on when the workspace shows again.
                const auto said = [&](const char* line) {
                    return qt_test::waitFor([&] { return contents(log).find(line) != std::string::npos; },
                                            10000);
                };
                w.f.store->selectSession("o");
                EXPECT_TRUE(said("page freeze hidden"));
                w.f.store->selectSession("default");
                EXPECT_TRUE(said("page resume hidden"));
                EXPECT_TRUE(said("page visibilitychange visible"));
            }
            w.f.store->closePreview();
            EXPECT_TRUE(qt_test::waitFor(
                [&] {
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    return !running(pid_t(helper));
                },
                10000));
        }
        const std::string text = contents(log);
        EXPECT_EQ(text.find("qt.webenginecontext") != std::string::npos, c.reported) << text;
        EXPECT_EQ(text.find("GL Type") != std::string::npos, c.reported) << text;
        EXPECT_EQ(text.find("notAFunction") != std::string::npos, c.reported) << text;
        EXPECT_EQ(text.find("page visibilitychange") != std::string::npos, c.reported) << text;
        if (!c.reported) {
            EXPECT_EQ(text.find("Sandboxing disabled"), std::string::npos) << text;
        }
    }
    qunsetenv("QT_LOGGING_RULES");
}

// The helper belongs to the application object, which destroys it as the
// app ends: the helper is ended and waited for then, whether a preview is
// still open or the last one has just closed, and Qt has nothing to say
// about it in the terminal that started the app.
TEST(EmbeddedPreview, TheHelperEndsQuietlyWhenTheAppEnds) {
    QTemporaryDir tmp;
    const fs::path d = tmp.path().toStdString();
    write(d / "page.html", "<p>Hello</p>\n");
    for (const bool closedFirst : {false, true}) {
        SCOPED_TRACE(closedFirst ? "the last preview just closed" : "a preview open");
        const fs::path log = d / "stderr.txt";
        qint64 helper = 0;
        {
            StandardErrorToFile redirected(log);
            EmbedWindow w;
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w.root));
            ASSERT_TRUE(w.f.store->openPreview((d / "page.html").string(), "t1"));
            ASSERT_TRUE(w.ready());
            helper = PreviewHelper::shared().processId();
            ASSERT_GT(helper, 0);
            if (closedFirst) w.f.store->closePreview();
            delete &PreviewHelper::shared();
            EXPECT_FALSE(running(pid_t(helper)));
        }
        const std::string text = contents(log);
        EXPECT_EQ(text.find("Destroyed while process"), std::string::npos) << text;
    }
}

// The helper on its own: it ends when its parent dies (though its link
// stays open) and when its link closes (though its parent lives).
TEST(EmbeddedPreview, TheHelperEndsWithItsParentAndWithItsLink) {
    for (const bool killParent : {true, false}) {
        int link[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link), 0);
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        const std::string program = PreviewHelper::programPath().toStdString();
        const pid_t parent = ::fork();
        if (parent == 0) {
            // A parent that starts the helper as the app does (the death
            // signal asked for before the helper runs, the link as descriptor
            // 3), says its id, and waits. Only calls that are safe after a
            // fork of a threaded process; it holds no end of the link but
            // the helper's, so the link closes when the test closes its end.
            ::close(link[0]);
            ::close(out[0]);
            const pid_t self = ::getpid();
            const pid_t child = ::fork();
            if (child == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != self) ::_exit(0);
                ::dup2(link[1], 3);
                ::execl(program.c_str(), program.c_str(), nullptr);
                ::_exit(127);
            }
            const pid_t said = child;
            ssize_t ignored = ::write(out[1], &said, sizeof said);
            (void)ignored;
            for (;;)
                ::pause();
        }
        ::close(link[1]);
        ::close(out[1]);
        pid_t helper = 0;
        ASSERT_EQ(::read(out[0], &helper, sizeof helper), ssize_t(sizeof helper));
        ::close(out[0]);
        ASSERT_GT(helper, 0);
        // It runs, and waits for its app.
        qt_test::waitFor([] { return false; }, 1000);
        ASSERT_TRUE(running(helper)) << killParent;
        if (killParent)
            ::kill(parent, SIGKILL);
        else
            ::close(link[0]);
        EXPECT_TRUE(qt_test::waitFor([&] { return !running(helper); }, 10000)) << killParent;
        ::kill(parent, SIGKILL);
        ::waitpid(parent, nullptr, 0);
        if (killParent) ::close(link[0]);
        if (running(helper)) ::kill(helper, SIGKILL);
    }
}

}  // namespace
}  // namespace app

int main(int argc, char** argv) {
    // Tests run as root in CI, where the web engine's sandbox cannot start;
    // the product never turns it off.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    app::installFilePreviews();
    QApplication application(argc, argv);
    app::PreviewHelper::programPath() = QStringLiteral(ORVANE_PREVIEW_HELPER);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
