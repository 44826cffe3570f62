/*
 * Answers the workspace's requests to the desktop through Qt widgets, the session bus and small
 * helpers. Settings live in one member that the inherited `userDefaults` pointer also reaches, so
 * both sides read and write the same values. A file preview comes either at once, as the return
 * value, or through the preview loader, which gets a path already located and a callback for the
 * result.
 */
#include "app/qt/shell/app_services.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImageReader>

#include "app/core/config/config_folder.h"
#include "app/core/server/server_pane_model.h"
#include "app/qt/config/installed_font_family.h"
#include "app/qt/settings/plain_text_editor.h"
#include "app/qt/workspace/workspace.h"
#include "tervix/view/terminal_view.h"

namespace app {

namespace {

// The session bus the desktop session named. Without one, no bus is started
// for the app: a bus of its own would hold no notification server.
QDBusConnection sessionBusOfTheDesktop() {
    // A name under which no connection was opened gives a disconnected object, so its users find
    // no bus instead of waiting on one.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return QDBusConnection(QStringLiteral("no session bus"));
    return QDBusConnection::sessionBus();
}

}  // namespace

JSONValue::Object AppServices::listenRequest() { return serverListenRequest(true, defaults_, localHostLabel()); }

AppServices::AppServices() : notifications_(sessionBusOfTheDesktop()), badge_(sessionBusOfTheDesktop()) {
    // The inherited pointer aims at this object's own member, so it holds only while this object
    // lives and stays in place.
    userDefaults = &defaults_;
}

bool AppServices::applicationActive() { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

void AppServices::writeClipboard(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

std::optional<std::filesystem::path> AppServices::configFolder() { return xdgConfigHome(currentHome()); }

Result<void> AppServices::openFile(const std::string& path) { return openInPlainTextEditor(path); }

bool AppServices::hasFontFamily(const std::string& family) { return installedFontFamily(family).has_value(); }

std::string AppServices::terminalFallbackFont() {
    return drawnFontFamily(tervix::TerminalView::defaultFont().family().toStdString());
}

std::optional<FilePreview> AppServices::loadPreview(const std::string& link, const std::optional<std::string>& cwd) {
    return FilePreviewLoader::loadLink(link, cwd, currentHome().string());
}

bool AppServices::loadPreviewInBackground(const std::string& link, const std::optional<std::string>& cwd,
                                          std::function<void(FilePreview)> done) {
    // The path is located before anything is queued: false tells the caller at once that there is
    // nothing to load, and `done` is then never called.
    auto path = FilePreview::locate(link, cwd, currentHome().string());
    if (!path) return false;
    previewLoads_.load(std::move(*path), std::move(done));
    return true;
}

}  // namespace app

namespace app {

std::optional<std::string> AppServices::chooseImageFile() {
    if (imageChooser) return imageChooser();
    QStringList patterns;
    // One pattern per format Qt can read here: png and jpg alone would give the filter "Images
    // (*.png *.jpg)".
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' '))));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Set Background"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

}  // namespace app
