// Update checks: the version feed is read over HTTPS from the address given
// by ORVANE_UPDATE_FEED, else by the build (the CMake cache variable
// ORVANE_UPDATE_FEED_URL); with neither there are no checks and no update
// button. A newer version is offered with its download page, which the
// desktop opens; nothing is ever downloaded or installed by the app.
#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>
#include <string>

#include "app/core/shell/update_feed.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace app {

class UpdateController : public QObject {
    Q_OBJECT
  public:
    // The feed the app checks: the environment's, else the build's; none
    // when neither is set, or the address is not https (said on stderr).
    static std::optional<QUrl> configuredFeed();

    // No feed: every check does nothing.
    UpdateController(std::optional<QUrl> feed, std::string running, QObject* parent = nullptr);
    ~UpdateController() override;

    bool enabled() const { return feed_.has_value(); }
    // The version of the newer release the last check found; none when the
    // last check found none. A failed check leaves it as it was.
    const std::optional<std::string>& availableUpdate() const { return available_; }
    const std::optional<std::string>& downloadPage() const { return page_; }

    // At launch: reports only through availableUpdate.
    void probe();
    // The person asked: the outcome is shown, and a newer version is
    // offered with a button that opens its download page.
    void checkForUpdates();

  signals:
    void availableUpdateChanged();
    // A check ended (whatever its outcome); for tests and the menus.
    void checkFinished();

  private:
    void check(bool userInitiated);
    void finished(QNetworkReply* reply, bool userInitiated);
    void offer(const QString& text, bool withPage);

    std::optional<QUrl> feed_;
    std::string running_;
    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> inFlight_;
    std::optional<std::string> available_;
    std::optional<std::string> page_;
};

}  // namespace app
