// Under a real X server (Xvfb): a program in the terminal and another X
// client (xclip) exchange rich clipboard contents through the kitty
// clipboard protocol, both ways. The test runs itself again under xvfb-run.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryFile>

#include <unistd.h>
#include <cstdlib>
#include <random>
#include <string>

#include "tervix/core/clipboard/kitty_clipboard_base64_decoder.h"
#include "tervix/view/tests/kitty_clipboard_view_fixture.h"

namespace tervix {
namespace {

using testing_support::ClipboardView;
using testing_support::osc;
using testing_support::processEventsUntil;
using testing_support::status;

// Its presence in the environment, whatever its value, tells a process that it is the inner run;
// without it each run would start another.
constexpr const char* kChildMarker = "TERVIX_KITTY_CLIPBOARD_XVFB_CHILD";

std::string selfPath() {
    char path[4096];
    // readlink writes no terminator, so one byte of the buffer is held back for it. A failed call
    // gives an empty path.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return {};
    path[n] = '\0';
    return path;
}

// True only in the inner run. The outer process gets false even when all went well, so the caller
// must return at once; its result is then the child's exit status, checked here.
bool runInChildUnderXvfb(const char* testName) {
    if (qEnvironmentVariableIsSet(kChildMarker)) return true;
    if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xclip >/dev/null 2>&1") !=
        0) {
        ADD_FAILURE() << "xvfb-run or xclip is not installed (scripts/install-deps)";
        return false;
    }
    // Setting xcb here keeps qtTestApplication from falling back to offscreen. The filter limits
    // the child to the calling test, so testName must be its full Suite.Name.
    const std::string command = std::string(kChildMarker) + "=1 QT_QPA_PLATFORM=xcb xvfb-run -a '" +
                                selfPath() + "' --gtest_filter=" + testName;
    EXPECT_EQ(std::system(command.c_str()), 0);
    return false;
}

// Runs xclip to the end while the event loop serves the clipboard it reads.
QByteArray xclipOutput(const QString& type) {
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard", "-t", type, "-o"});
    EXPECT_TRUE(processEventsUntil([&] { return xclip.state() == QProcess::NotRunning; }, 20'000));
    // After a timeout the process is ended and reaped before its exit code and output are read.
    if (xclip.state() != QProcess::NotRunning) {
        xclip.kill();
        xclip.waitForFinished();
    }
    EXPECT_EQ(xclip.exitCode(), 0) << xclip.readAllStandardError().toStdString();
    return xclip.readAllStandardOutput();
}

// The same seed gives the same bytes on every run, zeros and non-ASCII values included, so a
// transfer that stops at a null or converts text shows up as a mismatch.
std::string sample(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::mt19937 random(seed);
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

TEST(KittyClipboardUnderX, ProgramAndXclipExchangeHtmlAndImages) {
    if (!runInChildUnderXvfb("KittyClipboardUnderX.ProgramAndXclipExchangeHtmlAndImages")) return;
    ClipboardView f;
    using B64 = KittyClipboardBase64Decoder;
    const std::string html = "<p>from the <b>program</b></p>";
    // Eight signature bytes and 200,000 of noise, 200,008 in all: not a decodable image, so the
    // bytes must pass through unchanged.
    const std::string png = "\x89PNG\r\n\x1a\n" + sample(200'000, 5);

    // The program writes; another X client reads.
    f.feed(osc("type=write:id=w") +
           osc("type=wdata:mime=" + B64::encode(std::string_view("text/html")), B64::encode(html)) +
           osc("type=wdata:mime=" + B64::encode(std::string_view("image/png")), B64::encode(png)) +
           osc("type=wdata"));
    // The write must be complete before xclip asks for the contents.
    ASSERT_TRUE(f.waitForSent(status("write", "DONE", "w")));
    EXPECT_EQ(xclipOutput("text/html").toStdString(), html);
    EXPECT_EQ(xclipOutput("image/png").toStdString(), png);

    // Another X client owns the clipboard; the program reads.
    for (const auto& [type, content] : std::vector<std::pair<std::string, std::string>>{
             {"text/html", "<i>from xclip</i>"}, {"image/png", png.substr(0, 150'000)}}) {
        QTemporaryFile file;
        ASSERT_TRUE(file.open());
        file.write(content.data(), static_cast<qint64>(content.size()));
        // xclip opens the file by name, so buffered bytes must reach it first.
        file.flush();
        // -quiet keeps it in the foreground, so that the test can stop it.
        QProcess xclip;
        // Declared after the process and the file, so it is destroyed before both, also when an
        // ASSERT leaves the loop body early.
        struct Stop {
            QProcess& process;
            ~Stop() {
                process.kill();
                process.waitForFinished();
            }
        } stop{xclip};
        xclip.start("xclip", {"-quiet", "-selection", "clipboard", "-t",
                              QString::fromStdString(type), "-i", file.fileName()});
        // The type this round does not offer. In the image round, seeing text/html would mean that
        // the previous owner's contents are still there.
        const QString other = type == "text/html" ? "image/png" : "text/html";
        const QString wanted = QString::fromStdString(type);
        ASSERT_TRUE(processEventsUntil(
            [&] {
                QClipboard* clipboard = QGuiApplication::clipboard();
                const QMimeData* data = clipboard->mimeData();
                return !clipboard->ownsClipboard() && data && data->hasFormat(wanted) &&
                       !data->hasFormat(other);
            },
            20'000))
            << QGuiApplication::clipboard()->mimeData()->formats().join(' ').toStdString();
        const std::string id = type == "text/html" ? "h" : "p";
        // Drops replies to earlier requests, so that the wait below sees only this read's.
        f.delegate->sent.clear();
        f.feed(osc("type=read:id=" + id, B64::encode(type)));
        EXPECT_TRUE(f.waitForSentEnding(status("read", "DONE", id), 20'000));
        EXPECT_EQ(f.readData(id, type), content) << type;
    }
}

}  // namespace
}  // namespace tervix
