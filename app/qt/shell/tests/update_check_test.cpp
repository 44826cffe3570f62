// Update checks against a feed served on loopback: a newer version shows
// the update button with its version; an older, equal or malformed feed
// shows nothing, and a failed check keeps what an earlier one found. Only
// https addresses are taken from the environment.
#include <QApplication>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include "app/core/shell/update_feed.h"
#include "app/qt/finding/command_picker.h"
#include "app/qt/tests/event_loop_wait.h"
#include "app/qt/tests/workspace_fixture.h"
#include "app/qt/shell/update_button.h"
#include "app/qt/shell/update_feed_controller.h"

namespace app {
namespace {

using qt_test::waitFor;

// Answers every request on 127.0.0.1 with the current body (plain HTTP:
// tests only).
class FeedServer {
  public:
    std::string body;
    int status = 200;
    int requests = 0;

    // Port 0 lets the system pick a free port, so url() only makes sense once this constructor has
    // started listening.
    FeedServer() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // A socket from nextPendingConnection belongs to the server and would stay until
                // the server is destroyed, so each is freed as soon as it disconnects.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request can arrive in several reads, so bytes are gathered until the blank
                    // line that ends the headers. The one buffer serves every connection, which
                    // requires requests to come one after another.
                    pending_ += socket->readAll();
                    if (!pending_.contains("\r\n\r\n")) return;
                    pending_.clear();
                    ++requests;
                    const QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n"
                                             "Connection: close\r\nContent-Length: " +
                                             QByteArray::number(qsizetype(body.size())) + "\r\n\r\n" +
                                             QByteArray::fromStdString(body);
                    socket->write(reply);
                    // Closing waits until the queued reply has been written, so the client still
                    // receives the whole body.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(server_.serverPort())); }

  private:
    QTcpServer server_;
    QByteArray pending_;
};

// Runs one check to its end. The signal is connected before probe(), so even a finish reported
// during that call is seen. The connection dies with context, so a later check cannot write to the
// dead local done. A timeout fails the test but returns only from this helper.
void runCheck(UpdateController& updates) {
    bool done = false;
    QObject context;
    QObject::connect(&updates, &UpdateController::checkFinished, &context, [&] { done = true; });
    updates.probe();
    ASSERT_TRUE(waitFor([&] { return done; }));
}

TEST(UpdateCheck, ANewerVersionShowsTheButtonAndNothingElseDoes) {
    FeedServer server;
    UpdateController updates(server.url(), "0.1.0");
    QWidget bar;
    auto* button = new UpdateButton(updates, &bar);
    bar.show();
    struct Case {
        const char* name;
        std::string body;
        int status;
        std::optional<std::string> shown;  // the version the button offers
    };
    const std::string page = R"(, "url": "https://orvane.invalid/download"})";
    // The order matters, because one controller goes through all the rows. The 0.2.0 found by
    // "newer" must survive four failed checks, until "older again" succeeds and clears it. "equal"
    // offers 0.1 against the running 0.1.0, so a missing part counts as zero.
    const Case cases[] = {
        {"older", R"({"version": "0.0.9")" + page, 200, std::nullopt},
        {"equal", R"({"version": "0.1")" + page, 200, std::nullopt},
        {"newer", R"({"version": "0.2.0")" + page, 200, "0.2.0"},
        // Failed checks keep what the last good one found.
        {"not JSON", "<html>oops</html>", 200, "0.2.0"},
        {"not a version", R"({"version": "next")" + page, 200, "0.2.0"},
        {"page not https", R"({"version": "9.0", "url": "file:///bin/sh"})", 200, "0.2.0"},
        {"server error", R"({"version": "9.0")" + page, 500, "0.2.0"},
        {"older again", R"({"version": "0.1.0")" + page, 200, std::nullopt},
        {"newer by a part", R"({"version": "v0.1.0.1")" + page, 200, "v0.1.0.1"},
        // Far larger than any feed: not read to its end.
        {"too large", std::string(70000, ' ') + R"({"version": "9.0")" + page, 200, "v0.1.0.1"},
    };
    // Counts one request for each row, failed ones included, so a skipped check or a silent retry
    // shows up.
    int requests = 0;
    for (const Case& c : cases) {
        server.body = c.body;
        server.status = c.status;
        runCheck(updates);
        EXPECT_EQ(server.requests, ++requests) << c.name;
        EXPECT_EQ(updates.availableUpdate(), c.shown) << c.name;
        EXPECT_EQ(button->isVisible(), c.shown.has_value()) << c.name;
        if (c.shown) {
            EXPECT_EQ(button->toolTip().toStdString(), "Update to Orvane " + *c.shown) << c.name;
            EXPECT_EQ(updates.downloadPage(), std::optional<std::string>("https://orvane.invalid/download"));
        }
    }
}

TEST(UpdateCheck, ThePalettesBannerOffersTheUpdateBesideTheStar) {
    FeedServer server;
    UpdateController updates(server.url(), "0.1.0");
    server.body = R"({"version": "0.2.0", "url": "https://orvane.invalid/download"})";
    runCheck(updates);
    ASSERT_EQ(updates.availableUpdate(), std::optional<std::string>("0.2.0"));
    workspace_fixture::Fixture f;
    QWidget window;
    window.resize(900, 640);
    // The window owns the palette. It is declared after updates and f, so it is destroyed before
    // the objects the palette was given.
    auto* palette = new CommandPicker(*f.store, [] {}, &updates, &window);
    palette->setGeometry(window.rect());
    window.show();
    QCoreApplication::processEvents();
    const QImage shot = window.grab().toImage();
    if (const QByteArray dir = qgetenv("ORVANE_SCREENSHOT_DIR"); !dir.isEmpty())
        shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/palette-update-banner.png"));
    // The star's gold at the banner's leading end, before its text.
    const QRectF panel = palette->panelRect();
    // The palette fills the window from its origin, so panel coordinates serve as image
    // coordinates. With a panel bottom of 600, the sampled strip runs from y 562 to 592.
    const QRect star = QRectF(panel.left() + 8, panel.bottom() - 8 - 30, 40, 30).toRect();
    int gold = 0;
    for (int y = star.top(); y <= star.bottom(); ++y)
        for (int x = star.left(); x <= star.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // Adds one for a pixel whose channels are each within 23 of the gold, so red 219
            // counts and 218 does not. The margin allows for blended edges.
            gold += std::abs(c.red() - 0xf2) < 24 && std::abs(c.green() - 0xb8) < 24 &&
                    std::abs(c.blue() - 0x4b) < 24;
        }
    EXPECT_GT(gold, 20);
}

TEST(UpdateCheck, WithoutAFeedNothingIsAskedAndOnlyHttpsIsTakenFromTheEnvironment) {
    UpdateController off(std::nullopt, "0.1.0");
    EXPECT_FALSE(off.enabled());
    off.probe();  // does nothing, and says so by not failing

    const QByteArray kept = qgetenv("ORVANE_UPDATE_FEED");
    struct Case {
        const char* value;
        std::optional<QUrl> feed;
    };
    const Case cases[] = {
        {"", std::nullopt},  // and the build sets none
        {"https://updates.orvane.invalid/feed.json", QUrl("https://updates.orvane.invalid/feed.json")},
        {"http://updates.orvane.invalid/feed.json", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"not a url", std::nullopt},
    };
    // The checks in this loop are EXPECT, not ASSERT, so a mismatch still reaches the code below
    // that restores the variable.
    for (const Case& c : cases) {
        qputenv("ORVANE_UPDATE_FEED", c.value);
        EXPECT_EQ(UpdateController::configuredFeed(), c.feed) << c.value;
    }
    // A null value means the variable was unset, while an empty one means it was set to nothing;
    // each is put back as it was.
    if (kept.isNull())
        qunsetenv("ORVANE_UPDATE_FEED");
    else
        qputenv("ORVANE_UPDATE_FEED", kept);
}

}  // namespace
}  // namespace app
