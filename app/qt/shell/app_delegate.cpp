/*
 * Sets up application-wide state once at launch, then makes the settings window on first request
 * and reuses it for as long as it exists.
 */
#include "app/qt/shell/app_delegate.h"

#include <QApplication>

#include "app/core/shell/app_version.h"
#include "app/qt/shell/app_resources.h"
#include "app/qt/config/user_defaults.h"

namespace app {

AppDelegate::AppDelegate(std::optional<QUrl> updateFeed, QObject* parent)
    : QObject(parent), updates_(new UpdateController(std::move(updateFeed), std::string(kAppVersion), this)) {}

// The window has no QObject parent here, so it is deleted by hand; the QPointer is null if it has
// already gone.
AppDelegate::~AppDelegate() { delete settings_; }

void AppDelegate::launchFinished() {
    QApplication::setWindowIcon(appIcon());
    QApplication::setQuitOnLastWindowClosed(kQuitsWhenMainWindowCloses);
    // The General settings page switches the check at launch off.
    if (QtUserDefaults().boolean(kAutomaticUpdatesKey).value_or(true)) updates_->probe();
}

void AppDelegate::openSettings() {
    if (!settings_) {
        if (makeSettings_) {
            settings_ = makeSettings_();
        } else {
            settings_ = new QWidget(nullptr, Qt::Window);
            settings_->setObjectName(QStringLiteral("settings"));
            settings_->setWindowTitle(QStringLiteral("Settings"));
        }
    }
    // On a window already visible, show() changes nothing, so raising and activating bring it
    // forward.
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

}  // namespace app
