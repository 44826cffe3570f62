// Handing URLs to the desktop's opener, a fake one that answers by the URL
// it is given.
#include "tervix/view/input/desktop_opener.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QUrl>

#include <optional>

#include "tervix/view/tests/fake_desktop_opener.h"
#include "tervix/view/tests/qt_test_application.h"

namespace tervix::view {
namespace {

using testing_support::FakeDesktopOpener;
using testing_support::processEventsUntil;
using testing_support::qtTestApplication;

// Turns the callback into a return value by running the event loop until the verdict arrives. No
// answer within 20 seconds gives nullopt, which equals neither true nor false in the comparisons.
// A second call of the callback seen by then is a failure.
std::optional<bool> verdictOn(const QUrl& url, std::chrono::milliseconds limit = kOpenerVerdict) {
    std::optional<bool> verdict;
    int calls = 0;
    openWithDesktop(url, [&](bool opened) {
        verdict = opened;
        ++calls;
    }, limit);
    processEventsUntil([&] { return verdict.has_value(); }, 20000);
    EXPECT_LE(calls, 1);
    return verdict;
}

TEST(DesktopOpener, AnOpenerThatFailsIsTheOnlyOneReported) {
    qtTestApplication();
    // Has to exist before the first URL is opened, as its constructor puts the fake opener first
    // on the PATH.
    FakeDesktopOpener desktop;
    // The fake fails for URLs containing "nothing". The file URL also has escaped spaces, which
    // must reach the log still escaped.
    const struct {
        const char* url;
        bool opened;
    } cases[] = {
        {"https://example.com/docs", true},
        {"https://example.com/nothing", false},
        {"file:///tmp/notes%20and%20nothing.txt", false},
        {"mailto:someone@example.com", true},
    };
    QByteArray expectedLog;
    for (const auto& c : cases) {
        // Each verdict is awaited before the next URL is sent, so the log's order is that of the
        // table.
        EXPECT_EQ(verdictOn(QUrl(QString::fromLatin1(c.url))), std::optional<bool>(c.opened)) << c.url;
        expectedLog += QByteArray(c.url) + "\n";
    }
    // Each URL reached the opener whole, as one argument.
    EXPECT_EQ(desktop.read("opened"), expectedLog);
}

TEST(DesktopOpener, AnOpenerThatKeepsRunningOpenedItAndIsLeftRunning) {
    qtTestApplication();
    FakeDesktopOpener desktop;
    // The fake goes on running for this URL, so the verdict comes from the 100 ms limit: still
    // running counts as opened.
    EXPECT_EQ(verdictOn(QUrl(QStringLiteral("https://example.com/browser")), std::chrono::milliseconds(100)),
              std::optional<bool>(true));
    // The verdict may come before the script has written its pid, so the file is awaited
    // separately.
    ASSERT_TRUE(processEventsUntil([&] { return !desktop.read("browser.pid").isEmpty(); }, 20000));
    // The script replaces itself with exec, which keeps the pid, so the number written is that of
    // the program still running.
    const pid_t browser = desktop.read("browser.pid").trimmed().toInt();
    ASSERT_GT(browser, 0);
    // Signal 0 delivers nothing and just tests that the process exists.
    EXPECT_EQ(::kill(browser, 0), 0) << "the program opened in the opener's place was stopped";
    ::kill(browser, SIGKILL);
}

}  // namespace
}  // namespace tervix::view
