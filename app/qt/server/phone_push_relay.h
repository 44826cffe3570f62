// The phone push relay over HTTPS: one POST of a compact JSON body to the
// relay's "/api/push" per phone, answered by its HTTP status. The relay is
// named at build time (ORVANE_PUSH_RELAY_URL) or by ORVANE_PUSH_RELAY; with
// neither, or with an address that is not https (plain http only to this
// computer's loopback, for tests), nothing is posted.
#pragma once

#include <QObject>
#include <QTimer>
#include <QUrl>

#include <optional>

#include "app/core/server/phone_push.h"

class QNetworkAccessManager;

namespace app {

class QtPushRelay : public QObject, public PushRelay {
    Q_OBJECT
  public:
    // Posts in flight at once, and how long one may take.
    static constexpr int kInFlight = 64;
    static constexpr int kTimeoutMs = 60000;

    static std::optional<QUrl> configuredRelay();
    // The endpoint of a relay address; none when the address may not be used.
    static std::optional<QUrl> endpoint(const QString& address);

    explicit QtPushRelay(std::optional<QUrl> endpoint, QObject* parent = nullptr);
    void post(const JSONValue::Object& body, std::function<void(std::optional<int>)> done) override;
    bool configured() const { return endpoint_.has_value(); }

  private:
    std::optional<QUrl> endpoint_;
    QNetworkAccessManager* network_ = nullptr;
    int inFlight_ = 0;
};

// PushTimer on a single-shot QTimer.
class QtPushTimer : public PushTimer {
  public:
    QtPushTimer();
    void start(Clock::duration delay, std::function<void()> run) override;
    void stop() override { timer_.stop(); }
    Clock::time_point now() const override { return Clock::now(); }

  private:
    QTimer timer_;
    std::function<void()> run_;
};

}  // namespace app
