#include "app/qt/preview/web/web_engine_check.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

namespace app {

namespace {

constexpr char kHelper[] = "QtWebEngineProcess";

// Where the engine looks for its helper: the path the environment names,
// else the library's folder of helper programs, else the application's own.
bool helperFound() {
    const QString named = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (!named.isEmpty()) return QFileInfo(named).isExecutable();
    for (const QString& folder : {QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath),
                                  QCoreApplication::applicationDirPath()})
        if (!folder.isEmpty() && QFileInfo(QDir(folder).filePath(QLatin1String(kHelper))).isExecutable())
            return true;
    return false;
}

}  // namespace

WebEngineCheck& webEngineCheck() {
    static WebEngineCheck check = [] { return webEngineUnavailableReason(webEngineSettingHere()); };
    return check;
}

std::optional<std::string> webEngineUnavailableReason(const WebEngineSetting& setting) {
    if (setting.root && !setting.sandboxOff) return "Shown as text: the web view does not run as root.";
    if (!setting.helperFound)
        return std::string("Shown as text: the web view's helper program ") + kHelper + " is missing.";
    return std::nullopt;
}

WebEngineSetting webEngineSettingHere() {
    WebEngineSetting setting;
    setting.root = ::getuid() == 0 || ::geteuid() == 0;
    // Only the person's own switch counts; the app never turns it off.
    const QByteArray disabled = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    setting.sandboxOff = (!disabled.isEmpty() && disabled != "0") ||
                         QString::fromLocal8Bit(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"))
                             .split(QLatin1Char(' '), Qt::SkipEmptyParts)
                             .contains(QStringLiteral("--no-sandbox"));
    setting.helperFound = helperFound();
    return setting;
}

}  // namespace app
