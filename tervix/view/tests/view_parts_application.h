// The one QApplication the widget tests of the view's components share,
// on the offscreen platform unless the environment names another; and a
// helper that saves a widget's picture for a person to look at.
#pragma once

#include <QApplication>
#include <QDir>
#include <QWidget>
#include <cstdlib>
#include <string>

namespace tervix::testing_support {

inline QApplication& widgetApplication() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *existing;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tervix_view_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// Saves the widget as <TERVIX_SCREENSHOT_DIR or the temp dir>/<name>.png;
// returns the path, empty when the picture could not be written.
inline std::string saveScreenshot(QWidget& widget, const std::string& name) {
    QString dir = qEnvironmentVariable("TERVIX_SCREENSHOT_DIR", QDir::tempPath());
    const QString path = dir + QLatin1Char('/') + QString::fromStdString(name) + ".png";
    return widget.grab().save(path) ? path.toStdString() : std::string();
}

}  // namespace tervix::testing_support
