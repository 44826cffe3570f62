/*
 * Fetches the version feed, compares it with the running version and keeps the outcome for other
 * objects to read. probe and checkForUpdates both go through check, which allows one request at a
 * time and passes the reply to finished. There the kept version and page are replaced and the
 * signals go out; the userInitiated flag, carried along with the request, decides whether offer
 * also shows a dialog.
 */
#include "app/qt/shell/update_feed_controller.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>

#include <cstdio>

#ifndef ORVANE_UPDATE_FEED_URL
#define ORVANE_UPDATE_FEED_URL ""
#endif

namespace app {
namespace {

// A feed is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxFeedBytes = 64 * 1024;
constexpr int kTimeoutMs = 30'000;

}  // namespace

std::optional<QUrl> UpdateController::configuredFeed() {
    QString text = qEnvironmentVariable("ORVANE_UPDATE_FEED");
    // A variable set to nothing reads the same as one not set, so the build's address is used in
    // both cases.
    if (text.isEmpty()) text = QStringLiteral(ORVANE_UPDATE_FEED_URL);
    if (text.isEmpty()) return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        std::fprintf(stderr, "Orvane: update checks are off: the feed address is not an https URL: %s\n",
                     text.toUtf8().constData());
        return std::nullopt;
    }
    return url;
}

UpdateController::UpdateController(std::optional<QUrl> feed, std::string running, QObject* parent)
    : QObject(parent), feed_(std::move(feed)), running_(std::move(running)) {
    // Without a feed this pointer stays null; check tests feed_ before it uses it.
    if (feed_) network_ = new QNetworkAccessManager(this);
}

UpdateController::~UpdateController() {
    if (!inFlight_) return;
    // Going away says nothing to anyone.
    inFlight_->disconnect(this);
    // abort emits finished at once, so the disconnect has to come first, or finished would run on
    // an object that is being destroyed.
    inFlight_->abort();
}

void UpdateController::probe() { check(false); }

void UpdateController::checkForUpdates() { check(true); }

void UpdateController::check(bool userInitiated) {
    if (!feed_ || inFlight_) return;
    QNetworkRequest request(*feed_);
    request.setTransferTimeout(kTimeoutMs);
    // Never from https to anything less safe.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Orvane/") + QString::fromStdString(running_));
    QNetworkReply* reply = network_->get(request);
    inFlight_ = reply;
    // Stops a large body while it is still arriving: 65536 bytes pass, 65537 do not. The property
    // is set before abort, because abort emits finished at once and that slot reads the property.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received <= kMaxFeedBytes) return;
        reply->setProperty("tooLarge", true);
        reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated] { finished(reply, userInitiated); });
}

void UpdateController::finished(QNetworkReply* reply, bool userInitiated) {
    // This runs inside a signal of the reply, so the reply may only be deleted later, from the
    // event loop.
    reply->deleteLater();
    inFlight_ = nullptr;
    Result<UpdateFeed> feed = fail("");
    // Tested before the error, since an aborted reply also carries one, and its general text about
    // a cancelled operation would hide the real reason.
    if (reply->property("tooLarge").toBool()) {
        feed = fail("The update feed is too large.");
    } else if (reply->error() != QNetworkReply::NoError) {
        feed = fail(reply->errorString().toStdString());
    } else {
        // Reading one byte past the limit tells a body of exactly the limit, which is accepted,
        // from a longer one.
        const QByteArray body = reply->read(kMaxFeedBytes + 1);
        feed = body.size() > kMaxFeedBytes ? Result<UpdateFeed>(fail("The update feed is too large."))
                                           : parseUpdateFeed(std::string_view(body.constData(), std::size_t(body.size())));
    }
    if (!feed.ok()) {
        // A failed check changes nothing it found before.
        std::fprintf(stderr, "Orvane: update check failed: %s\n", feed.message().c_str());
        if (userInitiated)
            offer(QStringLiteral("Could not check for updates.\n%1").arg(QString::fromStdString(feed.message())), false);
        emit checkFinished();
        return;
    }
    const std::optional<std::string> newer = newerVersion(*feed, running_);
    const bool changed = newer != available_;
    available_ = newer;
    page_ = newer ? std::optional<std::string>(feed->downloadPage) : std::nullopt;
    // Emitted after both fields are set, so a slot sees a version and page from the same feed. A
    // new page for the same version is stored without a signal.
    if (changed) emit availableUpdateChanged();
    if (userInitiated) {
        if (newer)
            offer(QStringLiteral("Orvane %1 is available; you have %2.")
                      .arg(QString::fromStdString(*newer), QString::fromStdString(running_)),
                  true);
        else
            offer(QStringLiteral("Orvane %1 is the newest version.").arg(QString::fromStdString(running_)), false);
    }
    emit checkFinished();
}

void UpdateController::offer(const QString& text, bool withPage) {
    auto* box = new QMessageBox(QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("updateOffer"));
    box->setWindowTitle(QStringLiteral("Check for Updates"));
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    QPushButton* open = nullptr;
    if (withPage && page_) {
        open = box->addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
        box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
    } else {
        box->addButton(QMessageBox::Ok);
    }
    // The dialog does not block, so a later check can replace page_ while it is open; the copy
    // keeps the button on the page that was offered.
    const QUrl page = page_ ? QUrl(QString::fromStdString(*page_)) : QUrl();
    connect(box, &QMessageBox::finished, box, [box, open, page] {
        if (open && box->clickedButton() == open && page.scheme() == QLatin1String("https"))
            QDesktopServices::openUrl(page);
    });
    box->open();
}

}  // namespace app
