/*
 * Posts JSON bodies to one fixed endpoint and reports each outcome through a callback, and wraps a
 * QTimer as the push timer. The endpoint is settled before the relay is built: configuredRelay()
 * picks the address and endpoint() checks and normalizes it. A relay built without one has no
 * network manager and answers each post with no status.
 */
#include "app/qt/server/phone_push_relay.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cstdio>

#include "support/json/writer.h"

#ifndef ORVANE_PUSH_RELAY_URL
#define ORVANE_PUSH_RELAY_URL ""
#endif

namespace app {

// Keeps scheme, host and port and replaces the rest: an address with port 8443, a path and a query
// keeps the port, but its path becomes "/api/push" and the query is dropped.
std::optional<QUrl> QtPushRelay::endpoint(const QString& address) {
    QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const bool loopback =
        url.host() == QLatin1String("localhost") || QHostAddress(url.host()).isLoopback();
    if (url.scheme() != QLatin1String("https") &&
        !(url.scheme() == QLatin1String("http") && loopback))
        return std::nullopt;
    url.setPath(QStringLiteral("/api/push"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

std::optional<QUrl> QtPushRelay::configuredRelay() {
    // The environment wins over the address from the build; a variable that is set but empty
    // counts as not set.
    QString text = qEnvironmentVariable("ORVANE_PUSH_RELAY");
    if (text.isEmpty()) text = QStringLiteral(ORVANE_PUSH_RELAY_URL);
    if (text.isEmpty()) return std::nullopt;
    auto url = endpoint(text);
    if (!url)
        std::fprintf(stderr,
                     "Orvane: phone pushes are off: the relay address is not an https URL: %s\n",
                     text.toUtf8().constData());
    return url;
}

QtPushRelay::QtPushRelay(std::optional<QUrl> endpoint, QObject* parent)
    : QObject(parent), endpoint_(std::move(endpoint)) {
    if (endpoint_) network_ = new QNetworkAccessManager(this);
}

void QtPushRelay::post(const JSONValue::Object& body,
                       std::function<void(std::optional<int>)> done) {
    auto json = JSONValue(body).toJson();
    // Refusals call done at once, before post() returns, so a caller must be ready for that.
    // network_ exists only with an endpoint, which makes the dereference below valid.
    if (!network_ || !json || inFlight_ >= kInFlight) {
        done(std::nullopt);
        return;
    }
    QNetworkRequest request(*endpoint_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(kTimeoutMs);
    // A relay that redirects elsewhere is not followed: the body holds the
    // phone's tokens.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    const std::string text = json::write(*json);
    QNetworkReply* reply =
        network_->post(request, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    ++inFlight_;
    // With this as the context, done is not called once the relay is destroyed.
    connect(reply, &QNetworkReply::finished, this, [this, reply, done = std::move(done)] {
        // Counted down before done runs, so that done can post again into the freed place.
        --inFlight_;
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A reply without an HTTP status, such as a failed connection or a timeout, gives none; a
        // redirect gives its own 3xx status.
        done(status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt);
    });
}

QtPushTimer::QtPushTimer() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // Runs a copy, because the callback may call start(), which replaces run_ while it is
        // still executing.
        auto run = run_;
        if (run) run();
    });
}

// Starting again replaces both the pending callback and its delay. Fractions of a millisecond are
// cut off, so 1500 microseconds become 1 ms.
void QtPushTimer::start(Clock::duration delay, std::function<void()> run) {
    run_ = std::move(run);
    timer_.start(
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()));
}

}  // namespace app
