// The application's delegate: it finishes the launch (the icon, a silent
// update probe), keeps the update controller that every update command
// shares, and opens the settings window.
#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/qt/shell/update_feed_controller.h"

namespace app {

class AppDelegate : public QObject {
    Q_OBJECT
  public:
    // Closing the main window keeps the application running once it has a
    // tray item to come back from; until then closing the window quits. The
    // window itself is only hidden, so it comes back as it was.
    static constexpr bool kQuitsWhenMainWindowCloses = true;
    // The user default that switches the update check at launch (on when unset).
    static constexpr const char* kAutomaticUpdatesKey = "automaticallyCheckForUpdates";

    explicit AppDelegate(std::optional<QUrl> updateFeed, QObject* parent = nullptr);
    ~AppDelegate() override;

    UpdateController& updaterController() { return *updates_; }
    const std::optional<std::string>& availableUpdate() const { return updates_->availableUpdate(); }

    // Launch finished: the application icon, then the silent update probe.
    void launchFinished();
    // The one settings window "Settings", raised when it is already open.
    void openSettings();
    QWidget* settingsWindow() const { return settings_; }
    // Makes the settings window the first time it is opened.
    void setSettingsWindowMaker(std::function<QWidget*()> make) { makeSettings_ = std::move(make); }

  private:
    UpdateController* updates_;
    QPointer<QWidget> settings_;
    std::function<QWidget*()> makeSettings_;
};

}  // namespace app
