/*
 * Turns text into something a Qt tooltip shows literally, escaping markup characters where the
 * result is rich text.
 */
#include "app/qt/widgets/plain_tooltip.h"

#include <QTextDocument>

namespace app {

QString plainTooltip(const QString& text) {
    // Uses Qt's own guess, so text is escaped only where entities will be decoded.
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString plainTooltip(const std::string& text) { return plainTooltip(QString::fromStdString(text)); }

QString wrappedPlainTooltip(const QString& text) {
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

}  // namespace app
