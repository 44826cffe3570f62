#include "app/qt/app_services.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include "app/core/config_folder.h"

namespace app {

AppServices::AppServices() { userDefaults = &defaults_; }

bool AppServices::applicationActive() { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

void AppServices::writeClipboard(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

std::optional<std::filesystem::path> AppServices::configFolder() { return xdgConfigHome(currentHome()); }

// The desktop's handler for the file (xdg-open): its own text editor for a
// plain-text file, whatever the extension.
void AppServices::openFile(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

}  // namespace app
