#include "app/qt/preview/web/web_engine_reports.h"

#include <QLoggingCategory>
#include <QStandardPaths>

namespace app {

void quietWebEngineReports() {
    // Rules set here would override a rules file of the person's own.
    if (qEnvironmentVariableIsSet("QT_LOGGING_CONF")) return;
    if (!QStandardPaths::locate(QStandardPaths::GenericConfigLocation,
                                QStringLiteral("QtProject/qtlogging.ini"))
             .isEmpty())
        return;
    // The report is "qt.webenginecontext" information, but for the line that
    // the sandbox is off, which is information without a category; "js"
    // carries what pages write to their console and their uncaught errors.
    QLoggingCategory::setFilterRules(
        QStringLiteral("qt.webenginecontext.info=false\n"
                       "default.info=false\n"
                       "js=false"));
}

}  // namespace app
