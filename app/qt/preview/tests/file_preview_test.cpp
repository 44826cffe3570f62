// File previews in a real window (run under xvfb-run): what a file loads as,
// loads that never hold up the window, the offline web view (nothing
// reaches a loopback server, no navigation to file:, a page pastes only
// after a click), and the preview panel beside a pane in light and dark,
// with screenshots left in ORVANE_SCREENSHOT_DIR.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/core/config/colour_contrast.h"
#include "app/core/config/theme.h"
#include "app/core/preview/markdown_html.h"
#include "app/core/preview/math_markdown.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/preview/file_preview_loader.h"
#include "app/qt/panes/image_paste.h"
#include "app/qt/preview/web/file_preview_pane.h"
#include "app/qt/preview/web/preview_web_view.h"
#include "app/qt/preview/web/web_engine_check.h"
#include "app/qt/shell/root_view.h"
#include "app/qt/tests/event_loop_wait.h"
#include "app/qt/tests/workspace_fixture.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace workspace_fixture;

void write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Counts every connection made to it: any is a load that escaped.
struct LoopbackServer {
    QTcpServer server;
    int hits = 0;
    LoopbackServer() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                ++hits;
                s->close();
                s->deleteLater();
            }
        });
    }
    std::string base() const { return "127.0.0.1:" + std::to_string(server.serverPort()); }
};

QVariant evaluate(QWebEnginePage* page, const QString& script) {
    std::optional<QVariant> result;
    page->runJavaScript(script, [&](const QVariant& v) { result = v; });
    qt_test::waitFor([&] { return result.has_value(); }, 10000);
    return result.value_or(QVariant());
}

bool loaded(PreviewWebView& view) {
    return qt_test::waitFor(
        [&] {
            // The first, empty document is "complete" too.
            return evaluate(view.page(), QStringLiteral("location.protocol + document.readyState"))
                       .toString() == "orvane-preview:complete";
        },
        20000);
}

// Lets late loads (a failed fetch, a websocket) reach the server if they could.
void linger(int ms) {
    QElapsedTimer t;
    t.start();
    qt_test::waitFor([&] { return t.elapsed() > ms; }, ms + 1000);
}

void screenshot(QWidget& window, const char* name) {
    const QByteArray dir = qgetenv("ORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    window.screen()
        ->grabWindow(window.winId())
        .save(QString::fromLocal8Bit(dir) + '/' + QString::fromLatin1(name));
}

// The panel lets a page go once the event loop is back; a test that runs
// the loop by hand lets those deletions happen too.
PreviewWebView* shownWebView(QWidget& root) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (auto* web : root.findChildren<PreviewWebView*>())
        if (web->isVisible()) return web;
    return nullptr;
}

bool noWebViewLeft(QWidget& root) {
    return qt_test::waitFor(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !root.findChild<PreviewWebView*>();
        },
        10000);
}

int run(const fs::path& dir, std::vector<std::string> args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        ::setenv("HOME", dir.c_str(), 1);
        for (const char* v : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"})
            ::setenv(v, "t", 1);
        for (const char* v : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"})
            ::setenv(v, "t@example.invalid", 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FilePreviewLoading, WhatEachFileShowsAs) {
    QTemporaryDir tmp;
    const fs::path d = tmp.path().toStdString();
    write(d / "a.md", "# T\n\n$x^2$\n");
    write(d / "b.org", "* Head\n");
    write(d / "Index.HTM", "<p>x</p>");
    QImage(4, 4, QImage::Format_RGB32).save(QString::fromStdString((d / "pic.png").string()));
    write(d / "notes.LOG", "log\n");
    write(d / "empty.txt", "");
    write(d / "x.cpp", "int x;\n");
    fs::create_directories(d / "dir.md");
    const auto kindOf = [&](const char* name) -> std::optional<std::size_t> {
        auto p = FilePreviewLoader::loadLink(name, d.string(), "/home/none");
        if (!p) return std::nullopt;
        EXPECT_EQ(p->path, (d / name).lexically_normal().string());
        EXPECT_FALSE(p->git) << name;  // outside any work tree
        return p->kind.index();
    };
    EXPECT_EQ(kindOf("a.md"), 1u);
    EXPECT_EQ(kindOf("b.org"), 1u);
    EXPECT_EQ(kindOf("Index.HTM"), 4u);
    EXPECT_EQ(kindOf("pic.png"), 0u);
    EXPECT_EQ(kindOf("notes.LOG"), 2u);
    EXPECT_EQ(kindOf("x.cpp"), 2u);  // text by the desktop's type database
    EXPECT_EQ(kindOf("empty.txt"), 2u);
    EXPECT_EQ(kindOf("dir.md"), std::nullopt);
    EXPECT_EQ(kindOf("missing.md"), std::nullopt);
    const auto org = FilePreviewLoader::loadLink("b.org", d.string(), "/");
    EXPECT_EQ(std::get<FilePreview::Markdown>(org->kind).markdown, "# Head\n");
    const auto md = FilePreviewLoader::loadLink("a.md", d.string(), "/");
    EXPECT_EQ(std::get<FilePreview::Markdown>(md->kind).formulas, std::vector<std::string>{"x^2"});
    EXPECT_NE(FilePreviewLoader::loadLink("a.md", d.string(), "/")->id, md->id);
}

// What a file that cannot be shown says: why, rather than nothing (a FIFO
// or a device named by a link was dropped, and the desktop asked to open
// it) or a claim that a supported kind is not supported.
TEST(FilePreviewLoading, FilesItCannotShowSayWhy) {
    QTemporaryDir tmp;
    const fs::path d = tmp.path().toStdString();
    const std::string binary("\x01\x02\xff\xfe\x00", 5);
    for (const char* name : {"blob", "Makefile", "bad.md", "bad.org", "bad.txt", "bad.json"}) write(d / name, binary);
    ASSERT_EQ(::mkfifo((d / "fifo.md").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", d / "zero.md");
    {
        const int fd = ::open((d / "huge.log").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_EQ(::ftruncate(fd, off_t(2) << 30), 0);  // 2 GiB, sparse
        ::close(fd);
    }
    const std::string notText = "The file is not text: it is not valid UTF-8.";
    const std::string device = "The file is a device, not a regular file.";
    struct Case {
        std::string link;
        std::string message;
    };
    const Case cases[] = {
        {"blob", "No preview available for .file files yet."},
        {"Makefile", notText},  // text by the desktop's type database
        {"bad.md", notText},
        {"bad.org", notText},
        {"bad.txt", notText},
        {"bad.json", notText},
        {"fifo.md", "The file is a named pipe (FIFO), not a regular file."},
        {"zero.md", device},
        {"/dev/zero", device},
        {"huge.log", "The file is larger than 16 MiB."},
    };
    for (const Case& c : cases) {
        const auto preview = FilePreviewLoader::loadLink(c.link, d.string(), "/");
        ASSERT_TRUE(preview) << c.link;
        const auto* unsupported = std::get_if<FilePreview::Unsupported>(&preview->kind);
        ASSERT_TRUE(unsupported) << c.link;
        EXPECT_EQ(unsupported->message, c.message) << c.link;
    }
}

TEST(FilePreviewLoading, LoadsNeverHoldUpTheWindow) {
    QTemporaryDir tmp;
    const fs::path d = tmp.path().toStdString();
    ASSERT_EQ(::mkfifo((d / "pipe.md").c_str(), 0600), 0);
    const int fd = ::open((d / "huge.log").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_EQ(::ftruncate(fd, off_t(2) << 30), 0);
    ::close(fd);
    PreviewLoadThread loads;
    std::optional<FilePreview> done;
    QElapsedTimer clock;
    clock.start();
    loads.load((d / "huge.log").string(), [&](FilePreview p) { done = std::move(p); });
    bool pinged = false;
    qint64 pingMs = -1;
    QTimer::singleShot(0, [&] {
        pinged = true;
        pingMs = clock.elapsed();
    });
    ASSERT_TRUE(qt_test::waitFor([&] { return pinged && done.has_value(); }));
    std::printf(
        "main thread answered a ping %lld ms after a 2 GiB load started; the load took %lld ms\n",
        static_cast<long long>(pingMs), static_cast<long long>(clock.elapsed()));
    EXPECT_TRUE(std::holds_alternative<FilePreview::Unsupported>(done->kind));
}

// A FIFO, or a name located as a regular file and swapped for a FIFO before
// the load opens it: refused for every kind with the reason, never waiting
// for a writer that does not come.
TEST(FilePreviewLoading, ANameThatIsNoLongerARegularFileIsRefusedWithoutWaiting) {
    QTemporaryDir tmp;
    const fs::path d = tmp.path().toStdString();
    std::vector<fs::path> fifos;
    for (const char* name : {"pic.png", "notes.md", "page.html", "log.txt", "Makefile"}) {
        fifos.push_back(d / name);
        ASSERT_EQ(::mkfifo(fifos.back().c_str(), 0600), 0);
    }
    std::atomic<bool> done{false};
    std::vector<bool> refused;
    std::thread loads([&] {
        for (const fs::path& fifo : fifos) {
            const auto preview = FilePreviewLoader::load(fifo.string());
            refused.push_back(preview && std::holds_alternative<FilePreview::Unsupported>(preview->kind));
        }
        done = true;
    });
    const bool finished = qt_test::waitFor([&] { return done.load(); }, 20000);
    // A load stuck in a blocking open is let go, so the test can end.
    while (!done) {
        for (const fs::path& fifo : fifos) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
        qt_test::waitFor([] { return false; }, 50);
    }
    loads.join();
    EXPECT_TRUE(finished) << "a load waited for a writer";
    EXPECT_EQ(refused, std::vector<bool>(fifos.size(), true));
}

// The web engine's own code fails the address sanitizer (a sized delete of
// the wrong size inside it) as soon as a page loads, and leaks from a module
// it unloads, which no suppression can name. A sanitized build checks the web
// engine's tests in a run of their own with those two checks off
// (ORVANE_WEB_ENGINE_UNDER_ASAN, set by that run), and skips them otherwise.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
#define SKIP_WEB_ENGINE_IF_SANITIZED()                                                    \
    if (kSanitized && !std::getenv("ORVANE_WEB_ENGINE_UNDER_ASAN"))                       \
    GTEST_SKIP() << "the web engine fails the address sanitizer's own checks; its tests " \
                    "run in the app_preview_web run"


struct WebWindow {
    QWidget window;
    std::vector<std::string> pasted;
    PreviewWebView* view = nullptr;
    WebWindow(const fs::path& folder, std::optional<AppPage> page, const std::string& file) {
        window.resize(640, 600);
        view = new PreviewWebView(
            folder.string(), std::move(page), file,
            [this](const std::string& text) { pasted.push_back(text); }, &window);
        view->setGeometry(0, 0, 640, 600);
        window.show();
    }
};

TEST(PreviewWebView, MarkdownPageStaysOffline) {
    SKIP_WEB_ENGINE_IF_SANITIZED();
    LoopbackServer server;
    QTemporaryDir tmp;
    const fs::path d = tmp.path().toStdString();
    QImage dot(8, 8, QImage::Format_RGB32);
    dot.fill(Qt::red);
    dot.save(QString::fromStdString((d / "dot.png").string()));
    const std::string md =
        "# Plan\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```cpp\nint main() { return 0; }\n```\n\n"
        "$$\\int_0^1 x^2\\,dx = \\frac13$$\n\n<script src=\"http://" +
        server.base() + "/x.js\"></script>\n\n![remote](http://" + server.base() +
        "/i.png) ![local](dot.png)\n";
    const auto doc = MathMarkdown::extract(md);
    WebWindow w(d,
                FilePreviewPane::pageHtml(MarkdownHtml::render(doc.markdown, doc.formulas), false,
                                          "#222222", "#2f5fb0"),
                "");
    ASSERT_TRUE(loaded(*w.view));
    linger(500);
    EXPECT_GT(evaluate(w.view->page(), "document.querySelectorAll('.katex').length").toInt(), 0);
    EXPECT_GT(
        evaluate(w.view->page(), "document.querySelectorAll('code .hljs-keyword').length").toInt(),
        0);
    EXPECT_EQ(
        evaluate(w.view->page(), "document.querySelector('img[alt=local]').naturalWidth").toInt(),
        8);
    EXPECT_EQ(evaluate(w.view->page(), "document.scripts.length").toInt(),
              3);  // the app's own three
    EXPECT_EQ(server.hits, 0);
    screenshot(w.window, "preview-markdown-page.png");
}

TEST(PreviewWebView, HtmlPageStaysOfflineAndPastesOnlyAfterAClick) {
    SKIP_WEB_ENGINE_IF_SANITIZED();
    LoopbackServer server;
    QTemporaryDir tmp;
    const fs::path d = tmp.path().toStdString();
    const fs::path folder = d / "report";
    fs::create_directories(folder);
    QImage dot(8, 8, QImage::Format_RGB32);
    dot.fill(Qt::blue);
    dot.save(QString::fromStdString((d / "outside.png").string()));
    dot.save(QString::fromStdString((folder / "own.png").string()));
    fs::create_symlink(d / "outside.png", folder / "link.png");
    write(folder / "own.js", "window.ownScript = true;");
    const std::string url = "http://" + server.base();
    write(folder / "r.html",
          "<html><body><h1>Report</h1><script src=\"own.js\"></script>"
          "<img src=\"" +
              url + "/i.png\"><script src=\"" + url +
              "/x.js\"></script><script>"
              "window.done = 0;"
              "fetch('" +
              url +
              "/f').catch(function(){window.done++});"
              "</script><img id=\"own\" src=\"own.png\"><img id=\"link\" src=\"link.png\"><script>"
              "try { var ws = new WebSocket('ws://" +
              server.base() +
              "/s');"
              " ws.onerror = function(){window.done++}; } catch (e) { window.done++; }"
              "window.webkit.messageHandlers.orvane.postMessage('echo without gesture');"
              "window.webkit.messageHandlers.orvane.postMessage(42);"
              "document.addEventListener('click', function () {"
              "  window.webkit.messageHandlers.orvane.postMessage('echo hi\\n'); });"
              "</script></body></html>");
    WebWindow w(folder, std::nullopt, "r.html");
    ASSERT_TRUE(loaded(*w.view));
    qt_test::waitFor([&] { return evaluate(w.view->page(), "window.done").toInt() >= 2; }, 5000);
    linger(500);
    EXPECT_EQ(evaluate(w.view->page(), "window.ownScript === true").toBool(), true);
    // A file of the folder loads; a link out of it does not.
    EXPECT_EQ(evaluate(w.view->page(), "document.getElementById('own').naturalWidth").toInt(), 8);
    EXPECT_EQ(evaluate(w.view->page(), "document.getElementById('link').naturalWidth").toInt(), 0);
    EXPECT_EQ(server.hits, 0);
    EXPECT_GT(w.view->blockedRequests(), 0);
    EXPECT_TRUE(w.pasted.empty());

    // A script's navigation to a local file is cancelled.
    const QUrl before = w.view->url();
    evaluate(w.view->page(), "location.href = 'file:///etc/passwd'; 1");
    linger(500);
    EXPECT_EQ(w.view->url(), before);
    EXPECT_EQ(evaluate(w.view->page(), "document.querySelector('h1').textContent").toString(),
              "Report");

    QWidget* input = w.view->focusProxy();
    ASSERT_TRUE(input);
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(300, 300));
    ASSERT_TRUE(qt_test::waitFor([&] { return !w.pasted.empty(); }, 5000));
    linger(200);
    EXPECT_EQ(w.pasted, std::vector<std::string>{"echo hi"});
    EXPECT_EQ(server.hits, 0);
}

DaemonClient& idleClient() {
    static DaemonClient client("/nonexistent/orvane-test.sock", "/nonexistent/orvane-daemon");
    return client;
}

// A shown window with one pane, whose previews load real files.
struct PreviewWindow {
    Fixture f;
    // Set before the window exists, as the app's services are.
    const bool loadsRealFiles = [this] {
        f.services.previewLoader = [](const std::string& link,
                                      const std::optional<std::string>& cwd) {
            return FilePreviewLoader::loadLink(link, cwd, "/");
        };
        return true;
    }();
    PaneTerminalHosting hosting;
    RootView root{*f.store, idleClient(), hosting};

    PreviewWindow() {
        root.resize(1200, 760);
        root.show();
        f.store->apply(layoutSnapshot(1));
    }
};

TEST(PreviewPanel, BesideAPaneInLightAndDark) {
    SKIP_WEB_ENGINE_IF_SANITIZED();
    QTemporaryDir tmp;
    const fs::path d = tmp.path().toStdString();
    write(d / "PLAN.md",
          "# Release plan\n\nThe error bound is $\\varepsilon < 10^{-6}$ and\n\n"
          "$$\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}$$\n\n| Step | Owner | Done |\n|---|---|---|\n"
          "| Build | ci | yes |\n| Sign | ada | no |\n| Sum | $$\\sum_{i=1}^n i$$ | block |\n\n```python\ndef area(r):\n    return "
          "3.14159 * r ** 2\n```\n\n"
          "<script>alert(1)</script>\n\n- [x] tables\n- [ ] ~~nothing~~\n");
    write(d / "notes.org",
          "#+TITLE: Notes\n* TODO Review :work:\nSome *bold*, /italic/ and =code= text.\n"
          ":PROPERTIES:\n:ID: 7\n:END:\n#+BEGIN_SRC sh\nmake test\n#+END_SRC\n| a | b "
          "|\n|---+---|\n| 1 | 2 |\n");
    write(d / "report.html",
          "<html><body style=\"font-family:sans-serif\"><h2>Test report</h2>"
          "<p style=\"color:#2a2\">41 passed</p><p style=\"color:#c22\">1 failed</p>"
          "<ul><li>parser</li><li>renderer</li></ul></body></html>");
    const fs::path repo = d / "repo";
    fs::create_directories(repo);
    ASSERT_EQ(run(repo, {"git", "init", "-q", "-b", "main"}), 0);
    write(repo / "main.rs", "fn main() {\n    println!(\"hi\");\n}\n");
    ASSERT_EQ(run(repo, {"git", "add", "."}), 0);
    ASSERT_EQ(run(repo, {"git", "commit", "-q", "-m", "first"}), 0);
    write(repo / "main.rs", "fn main() {\n    let n = 3;\n    println!(\"hi {n}\");\n}\n");

    PreviewWindow window;
    Fixture& f = window.f;
    RootView& root = window.root;
    // Each page says it is loading from the moment the panel shows it (the
    // panel rebuilds on this same signal, first) until its content is in.
    std::vector<std::string> loadingShown;
    QObject::connect(f.store.get(), &Workspace::previewsChanged, [&] {
        for (auto* loading : root.findChildren<QLabel*>("previewLoading"))
            if (loading->isVisibleTo(root.findChild<FilePreviewPane*>()) &&
                loading->text() == QStringLiteral("Loading\u2026"))
                loadingShown.push_back(f.store->preview()->path);
    });
    for (const bool dark : {false, true}) {
        f.store->setAppearance(dark ? AppearanceMode::dark : AppearanceMode::light);
        for (const auto& [file, name] :
             std::vector<std::pair<fs::path, std::string>>{{d / "PLAN.md", "markdown"},
                                                           {d / "notes.org", "org"},
                                                           {d / "report.html", "html"},
                                                           {repo / "main.rs", "git"}}) {
            ASSERT_TRUE(f.store->openPreview(file.string(), "t1"));
            PreviewWebView* web = nullptr;
            ASSERT_TRUE(qt_test::waitFor([&] { return (web = shownWebView(root)) != nullptr; }))
                << name;
            ASSERT_TRUE(loaded(*web)) << name;
            // Formulas typeset, code coloured: the page's own script ran.
            EXPECT_TRUE(qt_test::waitFor(
                [&] {
                    return evaluate(web->page(),
                                    "Array.from(document.querySelectorAll('.math')).every(function "
                                    "(e) { return e.querySelector('.katex'); })")
                        .toBool();
                },
                5000))
                << name;
            EXPECT_TRUE(qt_test::waitFor([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return !root.findChild<QLabel*>("previewLoading");
            })) << name;
            if (name == "markdown") {
                // The display formula stays in its cell, the row keeps its three.
                EXPECT_EQ(evaluate(web->page(), "Array.from(document.querySelectorAll('tr')).pop()"
                                                ".querySelectorAll('td').length + ':' + "
                                                "!!document.querySelector('td .math.display .katex')")
                              .toString(),
                          "3:true");
            }
            linger(700);
            if (name == "git") {
                EXPECT_EQ(f.store->preview()->git, (GitStatus{"Modified", 2, 1}));
            }
            screenshot(root, ("preview-" + name + (dark ? "-dark" : "-light") + ".png").c_str());
        }
    }
    std::vector<std::string> opened;
    for (int pass = 0; pass < 2; ++pass)
        for (const fs::path& file : {d / "PLAN.md", d / "notes.org", d / "report.html", repo / "main.rs"})
            opened.push_back(file.string());
    EXPECT_EQ(loadingShown, opened);
    f.store->closePreview();
    EXPECT_TRUE(noWebViewLeft(root));
}

// Code in a Markdown preview is coloured for the card it is drawn on, not
// for the desktop's appearance: a dark theme on a light desktop draws it on
// a dark card, a light theme on a dark desktop on a light one. Every colour
// the highlighter gives stands out from the card by 2.5:1 at least: its own
// light style sets some tokens near 3:1 on white (its orange is 3.4:1), so
// a cream card brings them a little under the window texts' floor of 3:1;
// code coloured for the wrong surface measured 1.3:1.
TEST(PreviewPanel, CodeIsColouredForTheCardItIsDrawnOn) {
    SKIP_WEB_ENGINE_IF_SANITIZED();
    QTemporaryDir tmp;
    const fs::path d = tmp.path().toStdString();
    write(d / "CODE.md",
          "# Code\n\n```python\n# area of a circle\ndef area(r: float) -> float:\n    return 3.14159 * r ** 2  "
          "\"pi\"\n```\n\n```cpp\n#include <cmath>\nint main() { return int(std::sqrt(4.0)); }  // two\n```\n");
    const auto theme = [](Colour foreground, Colour background) {
        GhosttyTerminalSettings s;
        s.light.foreground = s.dark.foreground = foreground;
        s.light.background = s.dark.background = background;
        return std::optional<GhosttyTerminalSettings>(s);
    };
    struct Case {
        const char* name;
        bool dark;
        std::optional<GhosttyTerminalSettings> theme;
    };
    const Case cases[] = {
        {"dark theme on a light desktop", false, theme(0xd8dee9, 0x2e3440)},
        {"light theme on a dark desktop", true, theme(0x657b83, 0xfdf6e3)},
        {"light desktop, no theme", false, std::nullopt},
        {"dark desktop, no theme", true, std::nullopt},
    };
    PreviewWindow window;
    Fixture& f = window.f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.terminals.applyOrvaneConfig(c.theme);
        f.store->setAppearance(c.dark ? AppearanceMode::dark : AppearanceMode::light);
        ASSERT_TRUE(f.store->openPreview((d / "CODE.md").string(), "t1"));
        PreviewWebView* web = nullptr;
        ASSERT_TRUE(qt_test::waitFor([&] { return (web = shownWebView(window.root)) != nullptr; }));
        ASSERT_TRUE(loaded(*web));
        ASSERT_TRUE(qt_test::waitFor(
            [&] { return evaluate(web->page(), "document.querySelectorAll('pre code.hljs').length").toInt() == 2; },
            5000));
        // The card's tint with the code block's faint grey over it.
        const Rgba card = composited(Rgba{127 / 255.0, 127 / 255.0, 127 / 255.0, 0.1},
                                     Theme::paneTint(Theme::state(), c.dark));
        const QStringList colours =
            evaluate(web->page(),
                     "Array.from(document.querySelectorAll('pre code.hljs, pre code.hljs span'))"
                     ".filter(function (e) { return e.textContent.trim(); })"
                     ".map(function (e) { return getComputedStyle(e).color + '|' + e.textContent.replace(/\\s+/g, ' '); }).join('\\n')")
                .toString()
                .split(QLatin1Char('\n'));
        EXPECT_GT(colours.size(), 5);
        for (const QString& entry : colours) {
            const QString colour = entry.section(QLatin1Char('|'), 0, 0);
            const QStringList parts = QString(colour).remove(QRegularExpression("[^0-9,.]")).split(QLatin1Char(','));
            ASSERT_GE(parts.size(), 3) << colour.toStdString();
            const Rgba ink{parts[0].toDouble() / 255, parts[1].toDouble() / 255, parts[2].toDouble() / 255, 1};
            EXPECT_GE(contrastRatio(ink, card), 2.5) << entry.toStdString();
        }
        screenshot(window.root, (std::string("preview-code-") + (c.dark ? "dark-" : "light-") +
                                 (c.theme ? (c.dark ? "light-theme" : "dark-theme") : "no-theme") + ".png")
                                    .c_str());
        f.store->closePreview();
        ASSERT_TRUE(noWebViewLeft(window.root));
    }
    f.terminals.applyOrvaneConfig(std::nullopt);
    f.store->setAppearance(AppearanceMode::system);
}

// Clicking into a web preview gives its page the keyboard focus; opening
// another file over it, or closing it, must not pull the page out from under
// the focus (that ended the app inside the app-wide key filters).
TEST(PreviewPanel, AFocusedWebPreviewIsReplacedAndClosed) {
    SKIP_WEB_ENGINE_IF_SANITIZED();
    QTemporaryDir tmp;
    const fs::path d = tmp.path().toStdString();
    write(d / "a.md", "# A\n\nsome text\n");
    write(d / "b.html", "<html><body><h1>B</h1><p>page</p></body></html>");
    write(d / "c.txt", "plain text\n");
    Fixture f;
    f.services.previewLoader = [](const std::string& link, const std::optional<std::string>& cwd) {
        return FilePreviewLoader::loadLink(link, cwd, "/");
    };
    // The app's own filters on every event, as the app installs them.
    ImagePasteKeys imagePaste;
    qApp->installEventFilter(&imagePaste);
    PaneTerminalHosting hosting;
    RootView root(*f.store, idleClient(), hosting);
    root.resize(1200, 760);
    root.show();
    root.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
    f.store->apply(layoutSnapshot(1));
    const auto focusIntoPage = [&](const fs::path& file) {
        ASSERT_TRUE(f.store->openPreview(file.string(), "t1"));
        PreviewWebView* web = nullptr;
        ASSERT_TRUE(qt_test::waitFor([&] {
            web = shownWebView(root);
            return web && web->focusProxy();
        }));
        ASSERT_TRUE(loaded(*web));
        QWidget* input = web->focusProxy();
        root.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
        QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(40, 40));
        ASSERT_TRUE(qt_test::waitFor([&] { return QApplication::focusWidget() == input; }, 5000))
            << file;
    };
    focusIntoPage(d / "a.md");
    focusIntoPage(d / "b.html");  // over the focused Markdown page
    focusIntoPage(d / "c.txt");   // over the focused HTML page
    f.store->closePreview();
    ASSERT_TRUE(noWebViewLeft(root));
    // The focus went somewhere that lives, outside the closed panel.
    QWidget* focus = QApplication::focusWidget();
    if (focus) {
        EXPECT_FALSE(focus->isHidden()) << focus->metaObject()->className();
    }
    focusIntoPage(d / "a.md");  // the panel works again after a close
    f.store->closePreview();
    ASSERT_TRUE(noWebViewLeft(root));
    qApp->removeEventFilter(&imagePaste);
}

TEST(WebEngineCheck, RootWithTheSandboxOnOrNoHelperShowsNoPage) {
    struct Case {
        WebEngineSetting setting;
        std::optional<std::string> reason;
    };
    const std::string root = "Shown as text: the web view does not run as root.";
    const std::string helper =
        "Shown as text: the web view's helper program QtWebEngineProcess is missing.";
    for (const Case& c : std::vector<Case>{
             {{false, false, true}, std::nullopt},
             {{true, false, true}, root},
             {{true, true, true}, std::nullopt},  // the person's own switch
             {{false, false, false}, helper},
             {{true, false, false}, root},
         })
        EXPECT_EQ(webEngineUnavailableReason(c.setting), c.reason)
            << c.setting.root << c.setting.sandboxOff << c.setting.helperFound;
}

// Where the web engine cannot run, no web view is ever made (the engine
// would end the app): Markdown, Org, text and HTML files show as text under
// one line saying why, and a picture still shows as one.
TEST(PreviewPanel, WithoutTheWebEngineFilesShowAsTextWithTheReason) {
    QTemporaryDir tmp;
    const fs::path d = tmp.path().toStdString();
    write(d / "PLAN.md", "# Release plan\n\nThe bound is $\\varepsilon < 10^{-6}$.\n\n"
                         "| Step | Owner |\n|---|---|\n| Build | ci |\n");
    write(d / "notes.org", "#+TITLE: Notes\n* TODO Review :work:\nSome *bold* text.\n");
    write(d / "main.rs", "fn main() {\n    println!(\"hi\");\n}\n");
    // One long line, as HTML often is: wrapped, not clipped.
    std::string report = "<html><body><h2>Test report</h2>";
    for (int i = 0; i < 40; ++i) report += "<p>check " + std::to_string(i) + " passed</p>";
    write(d / "report.html", report + "</body></html>");
    QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString((d / "pic.png").string()));
    const std::string reason = "Shown as text: the web view does not run as root.";
    int asked = 0;
    const WebEngineCheck before = webEngineCheck();
    webEngineCheck() = [&]() -> std::optional<std::string> {
        ++asked;
        return reason;
    };
    PreviewWindow window;
    Fixture& f = window.f;
    RootView& root = window.root;
    for (const char* name : {"PLAN.md", "notes.org", "main.rs", "report.html"}) {
        ASSERT_TRUE(f.store->openPreview((d / name).string(), "t1"));
        QPlainTextEdit* text = nullptr;
        ASSERT_TRUE(qt_test::waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            text = root.findChild<QPlainTextEdit*>("previewText");
            return text && text->isVisible();
        }))
            << name;
        std::ifstream in(d / name, std::ios::binary);
        EXPECT_EQ(text->toPlainText().toStdString(),
                  std::string(std::istreambuf_iterator<char>(in), {}))
            << name;
        auto* why = root.findChild<QLabel*>("previewReason");
        ASSERT_TRUE(why) << name;
        EXPECT_TRUE(why->isVisible());
        EXPECT_EQ(why->text().toStdString(), reason);
        EXPECT_EQ(root.findChild<PreviewWebView*>(), nullptr) << name;
        linger(200);
        EXPECT_EQ(text->horizontalScrollBar()->maximum(), 0) << name;
        if (std::string(name) == "report.html") {
            EXPECT_GT(text->document()->firstBlock().layout()->lineCount(), 3);
        }
        screenshot(root, (std::string("preview-as-text-") + name + ".png").c_str());
    }
    EXPECT_EQ(asked, 4);
    ASSERT_TRUE(f.store->openPreview((d / "pic.png").string(), "t1"));
    ASSERT_TRUE(qt_test::waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !root.findChild<QPlainTextEdit*>("previewText");
    }));
    EXPECT_EQ(asked, 4);  // a picture needs no page
    f.store->closePreview();
    webEngineCheck() = before;
}

// A document larger than a page can lay out in proportion to its size is
// shown as text, saying so, and no web view is made for it; one just under
// the limit is a page.
TEST(PreviewPanel, ALargeDocumentShowsAsTextWithTheReason) {
    QTemporaryDir tmp;
    const fs::path d = tmp.path().toStdString();
    std::string line = "Words with **bold**, `code`, a [link](a.md) and $x^2$.\n";
    std::string large;
    while (large.size() <= FilePreviewPane::kMaxPageBytes) large += line;
    write(d / "large.md", large);
    write(d / "large.log", large);
    int asked = 0;
    const WebEngineCheck before = webEngineCheck();
    // A page is never made here: the engine is refused if asked.
    webEngineCheck() = [&]() -> std::optional<std::string> {
        ++asked;
        return "Shown as text: asked";
    };
    PreviewWindow window;
    Fixture& f = window.f;
    RootView& root = window.root;
    for (const char* name : {"large.md", "large.log"}) {
        ASSERT_TRUE(f.store->openPreview((d / name).string(), "t1"));
        QPlainTextEdit* text = nullptr;
        ASSERT_TRUE(qt_test::waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            text = root.findChild<QPlainTextEdit*>("previewText");
            return text && text->isVisible() && f.store->preview()->path == (d / name).string();
        })) << name;
        EXPECT_EQ(text->document()->characterCount() - 1, int(large.size())) << name;
        auto* why = root.findChild<QLabel*>("previewReason");
        ASSERT_TRUE(why) << name;
        EXPECT_EQ(why->text().toStdString(),
                  "Shown as text: the file is larger than 1 MiB, too large to lay out as a page.");
        linger(200);
        screenshot(root, (std::string("preview-large-") + name + ".png").c_str());
    }
    EXPECT_EQ(asked, 0);
    write(d / "page.md", large.substr(0, FilePreviewPane::kMaxPageBytes));
    ASSERT_TRUE(f.store->openPreview((d / "page.md").string(), "t1"));
    ASSERT_TRUE(qt_test::waitFor([&] { return asked == 1; }));
    f.store->closePreview();
    webEngineCheck() = before;
}

// Markdown's HTML is made off the main thread (one long paragraph of bold
// and links takes the parser seconds): when the store hands the preview
// over, the panel at once says it is loading and has no page yet; the page
// comes later and the line goes once its content is in.
TEST(PreviewPanel, MarkdownIsLaidOutOffTheMainThreadUnderALoadingLine) {
    SKIP_WEB_ENGINE_IF_SANITIZED();
    QTemporaryDir tmp;
    const fs::path d = tmp.path().toStdString();
    std::string paragraph;
    for (int i = 0; i < 3000; ++i) paragraph += "Line " + std::to_string(i) + " with **bold** and a [link](a.md).\n";
    write(d / "long.md", paragraph);
    PreviewWindow window;
    Fixture& f = window.f;
    RootView& root = window.root;
    ASSERT_TRUE(f.store->openPreview((d / "long.md").string(), "t1"));
    auto* pane = root.findChild<FilePreviewPane*>();
    ASSERT_TRUE(pane);
    auto* loading = root.findChild<QLabel*>("previewLoading");
    ASSERT_TRUE(loading);
    EXPECT_TRUE(loading->isVisibleTo(pane));
    EXPECT_EQ(loading->text(), QStringLiteral("Loading\u2026"));
    EXPECT_EQ(root.findChild<PreviewWebView*>(), nullptr);
    PreviewWebView* web = nullptr;
    ASSERT_TRUE(qt_test::waitFor([&] { return (web = shownWebView(root)) != nullptr; }, 60000));
    ASSERT_TRUE(loaded(*web));
    EXPECT_TRUE(qt_test::waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !root.findChild<QLabel*>("previewLoading");
    }));
    EXPECT_EQ(evaluate(web->page(), "document.querySelectorAll('#content a').length").toInt(), 3000);
    f.store->closePreview();
    EXPECT_TRUE(noWebViewLeft(root));
}

// A page whose renderer dies leaves the file as text, with the reason; the
// panel and the app go on.
TEST(PreviewPanel, APageWhoseRendererStopsShowsTheFileAsText) {
    SKIP_WEB_ENGINE_IF_SANITIZED();
    QTemporaryDir tmp;
    const fs::path d = tmp.path().toStdString();
    const std::string source = "# Notes\n\nSome *text*.\n";
    write(d / "notes.md", source);
    PreviewWindow window;
    Fixture& f = window.f;
    RootView& root = window.root;
    ASSERT_TRUE(f.store->openPreview((d / "notes.md").string(), "t1"));
    PreviewWebView* web = nullptr;
    ASSERT_TRUE(qt_test::waitFor([&] { return (web = shownWebView(root)) != nullptr; }));
    ASSERT_TRUE(loaded(*web));
    const qint64 renderer = web->page()->renderProcessPid();
    ASSERT_GT(renderer, 0);
    ASSERT_EQ(::kill(pid_t(renderer), SIGKILL), 0);
    QPlainTextEdit* text = nullptr;
    ASSERT_TRUE(qt_test::waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        text = root.findChild<QPlainTextEdit*>("previewText");
        return text && text->isVisible();
    }));
    EXPECT_EQ(text->toPlainText().toStdString(), source);
    auto* why = root.findChild<QLabel*>("previewReason");
    ASSERT_TRUE(why);
    EXPECT_EQ(why->text().toStdString(), "Shown as text: the web view stopped.");
    EXPECT_TRUE(noWebViewLeft(root));
    f.store->closePreview();
}

// A file that cannot be shown: its symbol (drawn, as no font at hand has
// one), the title and the reason, in both schemes. A FIFO and a link to a
// device are refused the same way (they were dropped, the previous preview
// staying), and a Markdown file that is not text says so.
TEST(PreviewPanel, AFileItCannotShowSaysWhyUnderItsSymbol) {
    QTemporaryDir tmp;
    const fs::path d = tmp.path().toStdString();
    write(d / "blob", std::string("\x01\x02\xff", 3));
    write(d / "binary.md", std::string("\x89PNG\xff\xfe\x00", 7));
    QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString((d / "shown.png").string()));
    ASSERT_EQ(::mkfifo((d / "fifo.md").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", d / "zero.md");
    struct Case {
        const char* name;
        const char* reason;
        bool dark;
    };
    const Case cases[] = {
        {"blob", "No preview available for .file files yet.", false},
        {"blob", "No preview available for .file files yet.", true},
        {"fifo.md", "The file is a named pipe (FIFO), not a regular file.", false},
        {"zero.md", "The file is a device, not a regular file.", true},
        {"binary.md", "The file is not text: it is not valid UTF-8.", false},
    };
    PreviewWindow window;
    Fixture& f = window.f;
    RootView& root = window.root;
    for (const Case& c : cases) {
        f.store->setAppearance(c.dark ? AppearanceMode::dark : AppearanceMode::light);
        // Over another preview, which must not stay.
        ASSERT_TRUE(f.store->openPreview((d / "shown.png").string(), "t1"));
        ASSERT_TRUE(f.store->openPreview((d / c.name).string(), "t1")) << c.name;
        QWidget* symbol = nullptr;
        ASSERT_TRUE(qt_test::waitFor([&] {
            symbol = root.findChild<QWidget*>("symbol");
            return symbol && symbol->isVisible();
        })) << c.name;
        QStringList texts;
        for (QLabel* l : symbol->parentWidget()->findChildren<QLabel*>()) texts << l->text();
        EXPECT_EQ(texts, (QStringList{QStringLiteral("Cannot Preview File"), QString::fromUtf8(c.reason)}))
            << c.name;
        EXPECT_EQ(f.store->preview()->path, (d / c.name).string());
        // The symbol is drawn: some of its pixels differ from its background.
        const QImage drawn = symbol->grab().toImage();
        const QRgb corner = drawn.pixel(0, 0);
        bool inked = false;
        for (int y = 0; y < drawn.height() && !inked; ++y)
            for (int x = 0; x < drawn.width() && !inked; ++x) inked = drawn.pixel(x, y) != corner;
        EXPECT_TRUE(inked);
        linger(300);
        screenshot(root, (std::string("preview-unsupported-") + c.name + (c.dark ? "-dark" : "-light") + ".png").c_str());
        f.store->closePreview();
        // The closed panel's views go once the event loop is back.
        ASSERT_TRUE(qt_test::waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return root.findChild<QWidget*>("symbol") == nullptr;
        }));
    }
    // Where the app looks before it loads: only a directory or a missing
    // name is no preview (the desktop is asked to open those).
    EXPECT_TRUE(FilePreview::locate("fifo.md", d.string(), "/"));
    EXPECT_TRUE(FilePreview::locate("/dev/zero", std::nullopt, "/"));
    EXPECT_FALSE(FilePreview::locate(d.string(), std::nullopt, "/"));
    EXPECT_FALSE(FilePreview::locate("missing.md", d.string(), "/"));
}

TEST(PreviewPanel, PastesGoToThePanesTerminal) {
    Fixture f;
    f.store->apply(layoutSnapshot(1));
    f.terminals.view("t1");
    f.store->pasteIntoPane("t1", "echo hi");
    f.store->pasteIntoPane("gone", "echo lost");
    ASSERT_TRUE(f.views.count("t1"));
    EXPECT_EQ(f.views["t1"]->pasted, std::vector<std::string>{"echo hi"});
}

}  // namespace
}  // namespace app

int main(int argc, char** argv) {
    // Tests run as root in CI, where the web engine's sandbox cannot start;
    // the product never turns it off.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    app::installFilePreviews();
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
