#include "app/qt/settings/plain_text_editor.h"

#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "app/core/finding/go_directory.h"

namespace app {
namespace {

// Both helpers answer at once; only a wedged one meets the bound.
constexpr int kHelperLimitMs = 10000;

// The path first, the home folder written as "~": where the message is cut
// for room (the window's bar shows one line), the path the person may open
// by hand stays, and the reason goes on in the tooltip.
std::string cannotOpen(const std::string& path, const std::string& why) {
    return abbreviateTilde(path, QDir::homePath().toStdString()) + " was not opened: " + why;
}

// The desktop entry id xdg-mime names for plain text; empty when it names
// none, cannot run, or names something that is not an entry id.
QString plainTextHandler() {
    QProcess query;
    query.setStandardInputFile(QProcess::nullDevice());
    query.setProcessChannelMode(QProcess::SeparateChannels);
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("text/plain")});
    if (!query.waitForStarted(kHelperLimitMs)) return {};
    if (!query.waitForFinished(kHelperLimitMs)) {
        query.kill();
        query.waitForFinished();
        return {};
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return {};
    const QString id = QString::fromUtf8(query.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (!id.endsWith(QLatin1String(".desktop")) || id.contains(QLatin1Char('/')) || id.startsWith(QLatin1Char('-')))
        return {};
    return id;
}

}  // namespace

Result<void> openInPlainTextEditor(const std::string& path) {
    const QString file = QString::fromStdString(path);
    const QString id = plainTextHandler();
    if (id.isEmpty()) {
        // No editor named for plain text: the desktop's handler for the file.
        if (QDesktopServices::openUrl(QUrl::fromLocalFile(file))) return {};
        return fail(
            cannotOpen(path,
                       "no text editor is set for plain text (xdg-mime query default text/plain) "
                       "and no program opens the file"));
    }
    const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id);
    if (entry.isEmpty())
        return fail(
            cannotOpen(path, "the text editor " + id.toStdString() + " has no desktop entry"));

    // gio returns once the editor has started. The editor inherits its
    // streams: nothing of ours is a pipe it could write into after we stop
    // reading (standard error is the app's own).
    QProcess launch;
    launch.setStandardInputFile(QProcess::nullDevice());
    launch.setStandardOutputFile(QProcess::nullDevice());
    launch.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launch.start(QStringLiteral("gio"), {QStringLiteral("launch"), entry, file});
    if (!launch.waitForStarted(kHelperLimitMs))
        return fail(cannotOpen(path, "gio, which starts the text editor " + id.toStdString() +
                                         ", cannot run (" + launch.errorString().toStdString() + ")"));
    if (!launch.waitForFinished(kHelperLimitMs)) {
        launch.kill();
        launch.waitForFinished();
        return fail(
            cannotOpen(path, "starting the text editor " + id.toStdString() + " did not finish"));
    }
    if (launch.exitStatus() != QProcess::NormalExit)
        return fail(cannotOpen(path, "gio ended abnormally while starting the text editor " + id.toStdString()));
    if (launch.exitCode() != 0)
        return fail(cannotOpen(path, "gio could not start the text editor " + id.toStdString() + " (exit status " +
                                         std::to_string(launch.exitCode()) + ")"));
    return {};
}

}  // namespace app
