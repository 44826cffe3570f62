#include "app/qt/app_delegate.h"

#include <QApplication>

#include "app/core/app_version.h"
#include "app/qt/app_resources.h"

namespace app {

AppDelegate::AppDelegate(std::optional<QUrl> updateFeed, QObject* parent)
    : QObject(parent), updates_(new UpdateController(std::move(updateFeed), std::string(kAppVersion), this)) {}

AppDelegate::~AppDelegate() { delete settings_; }

void AppDelegate::launchFinished() {
    QApplication::setWindowIcon(appIcon());
    QApplication::setQuitOnLastWindowClosed(kQuitsWhenMainWindowCloses);
    updates_->probe();
}

void AppDelegate::openSettings() {
    if (!settings_) {
        // The settings panes come with the settings window of their own;
        // until then the window is there, empty.
        settings_ = new QWidget(nullptr, Qt::Window);
        settings_->setObjectName(QStringLiteral("settings"));
        settings_->setWindowTitle(QStringLiteral("Settings"));
        settings_->resize(640, 440);
    }
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

}  // namespace app
