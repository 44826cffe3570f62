#include "app/qt/app_services.h"

#include <QClipboard>
#include <QGuiApplication>

namespace app {

AppServices::AppServices() { userDefaults = &defaults_; }

bool AppServices::applicationActive() { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

void AppServices::writeClipboard(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

}  // namespace app
