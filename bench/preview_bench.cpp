// File previews: a 5 MB Markdown file from the link to the first painted
// frame of its page (load, formulas out, HTML, the web view's load and
// typesetting), and the git status of one file in a 10,000-file repository.
// Runs in a real window: xvfb-run -a build/<preset>/bench/preview_bench
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWebEnginePage>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/core/preview/git_status.h"
#include "app/core/preview/markdown_html.h"
#include "app/qt/preview/file_preview_loader.h"
#include "app/qt/preview/web/file_preview_pane.h"
#include "app/qt/preview/web/preview_web_view.h"

namespace fs = std::filesystem;

namespace {

// Returns only once done() is true; there is no time limit. Callbacks from the web page arrive
// through this event processing, so a plain blocking wait would never see them.
void spin(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// Runs git in dir without a shell, so arguments need no quoting, and waits for it. Returns git's
// exit code, 127 when the child can't enter dir or start git, and -1 when a signal ended it.
int git(const fs::path& dir, std::vector<std::string> args) {
    const pid_t pid = ::fork();
    // The child leaves through _exit, never exit, so that it doesn't run the parent's exit
    // handlers or flush its copied output buffers a second time.
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        ::setenv("HOME", dir.c_str(), 1);
        // With HOME moved into dir and the system configuration off, the user's git settings don't
        // apply. The commit still needs an author and a committer, which these variables supply.
        for (const char* v : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"})
            ::setenv(v, "b", 1);
        for (const char* v : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"})
            ::setenv(v, "b@example.invalid", 1);
        std::vector<char*> argv{const_cast<char*>("git")};
        for (auto& a : args)
            argv.push_back(a.data());
        // execvp finds the end of the arguments by this null pointer. The other pointers borrow
        // from `args`, which must stay unchanged until the call.
        argv.push_back(nullptr);
        ::execvp("git", argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// VmHWM of a process, in KiB; 0 when it cannot be read.
long peakKiB(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The six characters of the label are skipped, and atol passes over the blanks and stops at
    // the unit: "VmHWM:  204800 kB" gives 204800. If the process is gone the file doesn't open and
    // the loop body never runs.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// The largest page the preview panel lays out is
// FilePreviewPane::kMaxPageBytes; larger files are shown as text.
void markdownToFirstPaint(const fs::path& dir) {
    // ORVANE_PREVIEW_BENCH_BYTES sizes the file (default 5 MB).
    const std::size_t bytes =
        qEnvironmentVariableIsSet("ORVANE_PREVIEW_BENCH_BYTES")
            ? std::size_t(qEnvironmentVariableIntValue("ORVANE_PREVIEW_BENCH_BYTES"))
            : 5'000'000;
    std::string md;
    // Adds whole sections until the size is reached, so the file can exceed it by part of a
    // section. Each section holds one formula with its own number, so no two are alike.
    for (int i = 0; md.size() < bytes; ++i) {
        md +=
            "## Section " + std::to_string(i) + "\n\nSome *text* with `code` and $x_" +
            std::to_string(i) +
            "^2$ inline.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```cpp\nint f(int x) { return x * " +
            std::to_string(i) + "; }\n```\n\n";
    }
    const fs::path file = dir / "big.md";
    // The temporary stream is closed at the end of this statement, so the whole file is written
    // before the clock starts.
    std::ofstream(file) << md;

    // All later readings come from this one clock and are cumulative; the cost of a step is a
    // difference, as in rendered - loaded for the HTML.
    QElapsedTimer clock;
    clock.start();
    const app::FilePreview preview = *app::FilePreviewLoader::load(file.string());
    const qint64 loaded = clock.elapsed();
    // std::get throws if the loader chose another kind than Markdown. `doc` refers into `preview`,
    // which must live until the last printf.
    const auto& doc = std::get<app::FilePreview::Markdown>(preview.kind);
    const app::AppPage page =
        app::FilePreviewPane::pageHtml(app::MarkdownHtml::render(doc.markdown, doc.formulas), false,
                                       QStringLiteral("#222222"), QStringLiteral("#2f5fb0"));
    const qint64 rendered = clock.elapsed();
    QWidget window;
    window.resize(600, 800);
    auto* view = new app::PreviewWebView(dir.string(), page, {}, nullptr, &window);
    view->resize(600, 800);
    window.show();
    // The app's own event loop, as the window runs it.
    QEventLoop loop;
    // Connected before exec(), since a quit sent before the loop runs would be lost. loadFinished
    // is also emitted for a failed load, and quit drops its success flag.
    QObject::connect(view, &QWebEngineView::loadFinished, &loop, &QEventLoop::quit);
    loop.exec();
    const qint64 loadFinished = clock.elapsed();
    // Empty means that the callback has not run yet; any result, even a null one, fills it.
    std::optional<QVariant> painted;
    // The flag is checked before listening because an orvane-body event that has already fired
    // would not come again.
    view->page()->runJavaScript(
        // After the body arrived and the page's script ran.
        QStringLiteral(
            "new Promise(function (r) {"
            "  var frame = function () { requestAnimationFrame(function () { r(1); }); };"
            "  if (document.documentElement.dataset.body === 'ready') frame();"
            "  else document.addEventListener('orvane-body', frame, { once: true });"
            "})"),
        [&](const QVariant& v) { painted = v; });
    spin([&] { return painted.has_value(); });
    // Read before the optional timing query, so that query doesn't count towards the total.
    const qint64 total = clock.elapsed();
    if (qEnvironmentVariableIsSet("ORVANE_PREVIEW_BENCH_TIMING")) {
        std::optional<QVariant> t;
        // These times count from the page's own navigation start, not from `clock`, so the two
        // sets can't be compared directly.
        view->page()->runJavaScript(
            QStringLiteral(
                "var n = performance.getEntriesByType('navigation')[0];"
                "JSON.stringify({responseEnd: n.responseEnd, dcl: n.domContentLoadedEventEnd,"
                " load: n.loadEventEnd, now: performance.now(),"
                " marks: performance.getEntriesByType('mark').map(function (m) {"
                " return [m.name, m.startTime]; }),"
                " res: performance.getEntriesByType('resource').map(function (r) {"
                " return [r.name, r.startTime, r.responseEnd]; })})"),
            [&](const QVariant& v) { t = v; });
        spin([&] { return t.has_value(); });
        std::printf("%s\n", t->toString().toUtf8().constData());
    }
    // MB here is 10^6 bytes: 5 MB painted after 2,500 ms gives 2.00 MB/s. The peak is read while
    // the view still exists, as its renderer must be running to have a /proc entry.
    std::printf(
        "markdown %.1f MB (%zu formulas): load %lld ms, HTML %lld ms, page loaded at %lld ms, "
        "first paint "
        "at %lld ms: %.2f MB/s; its renderer's peak memory %ld MiB\n",
        double(md.size()) / 1e6, doc.formulas.size(), static_cast<long long>(loaded),
        static_cast<long long>(rendered - loaded), static_cast<long long>(loadFinished),
        static_cast<long long>(total), double(md.size()) / 1e6 / (double(total) / 1000.0),
        peakKiB(view->page()->renderProcessPid()) / 1024);
}

// Writes 100 folders of 100 files. Each file's line names its folder and file, so all 10,000
// contents differ and git stores each separately.
void gitStatusOfOneFile(const fs::path& dir) {
    const fs::path repo = dir / "repo";
    for (int d = 0; d < 100; ++d) {
        fs::create_directories(repo / ("d" + std::to_string(d)));
        for (int f = 0; f < 100; ++f)
            std::ofstream(repo / ("d" + std::to_string(d)) / ("f" + std::to_string(f) + ".txt"))
                << "line " << d << " " << f << "\n";
    }
    git(repo, {"init", "-q", "-b", "main"});
    git(repo, {"add", "."});
    git(repo, {"commit", "-q", "-m", "files"});
    const fs::path changed = repo / "d50" / "f50.txt";
    // Appended after the commit, so the working copy differs from it by one line. The committed
    // text ends in a newline, which makes this an added line and not a changed one.
    std::ofstream(changed, std::ios::app) << "more\n";
    const int runs = 50;
    QElapsedTimer clock;
    clock.start();
    std::optional<app::GitStatus> status;
    for (int i = 0; i < runs; ++i)
        status = app::GitStatus::load(changed.string());
    // Mean over the runs: 500,000,000 ns in total is 500 ms, or 10 ms each, printed as 100
    // statuses/s.
    const double ms = double(clock.nsecsElapsed()) / 1e6 / runs;
    std::printf(
        "git status in a 10,000-file repository: %s +%lld -%lld, %.2f ms each: %.0f statuses/s\n",
        status ? status->label.c_str() : "none",
        status ? static_cast<long long>(status->added) : 0LL,
        status ? static_cast<long long>(status->removed) : 0LL, ms, 1000.0 / ms);
}

}  // namespace

int main(int argc, char** argv) {
    // A benchmark run as root, as in CI; the product never turns the sandbox off.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    app::installFilePreviews();
    QApplication application(argc, argv);
    // Holds both the repository and the Markdown file, and removes them when main returns.
    QTemporaryDir dir;
    gitStatusOfOneFile(dir.path().toStdString());
    markdownToFirstPaint(dir.path().toStdString());
    return 0;
}
