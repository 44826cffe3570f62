// The desktop application: one per daemon socket. It finds the daemon (or
// starts it), shows the main window, and ends when its window closes (it
// keeps running once it has a tray item); the daemon and its terminals keep
// running.
#include <QApplication>
#include <QCryptographicHash>

#include "app/core/client/daemon_location.h"
#include "app/qt/shell/app_delegate.h"
#include "app/qt/shell/cli_installer_prompt.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/shell/main_window.h"
#include "app/qt/shell/orvane_app.h"
#include "app/qt/preview/web/file_preview_pane.h"
#include "app/qt/shell/single_instance.h"

int main(int argc, char** argv) {
    // The previews' web scheme is registered before the application exists.
    app::installFilePreviews();
    // Contexts share objects: the web previews, and the GPU renderer that
    // ORVANE_GPU=1 turns on for developers.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setDesktopFileName(QStringLiteral("orvane"));

    // A second start for the same daemon shows the first one's window.
    const QByteArray key =
        QCryptographicHash::hash(QByteArray::fromStdString(app::daemonSocketPath()), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    app::SingleInstance instance(QStringLiteral("orvane-app-") + QString::fromLatin1(key));
    app::MainWindow* window = nullptr;
    if (!instance.claim([&window] {
            if (!window) return;
            window->showNormal();
            window->raise();
            window->activateWindow();
        }))
        return 0;

    app::OrvaneApp orvane(app::DaemonClient::shared(), qEnvironmentVariable("HOME").toStdString());
    window = &orvane.window();
    window->show();
    orvane.delegate().launchFinished();
    app::offerCLIInstallIfNeeded(*orvane.services().userDefaults, qEnvironmentVariable("HOME").toStdString(), window);
    const int status = application.exec();
    window = nullptr;
    return status;
}
