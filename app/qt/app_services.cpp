#include "app/qt/app_services.h"

#include <QClipboard>
#include <QGuiApplication>

namespace app {

AppServices::AppServices() : settings_(QStringLiteral("Orvane"), QStringLiteral("Orvane")) {}

std::optional<std::string> AppServices::defaultString(const std::string& key) {
    const QVariant v = settings_.value(QString::fromStdString(key));
    if (!v.isValid()) return std::nullopt;
    return v.toString().toStdString();
}

std::optional<bool> AppServices::defaultBool(const std::string& key) {
    const QVariant v = settings_.value(QString::fromStdString(key));
    if (!v.isValid()) return std::nullopt;
    return v.toBool();
}

void AppServices::setDefaultBool(const std::string& key, bool value) {
    settings_.setValue(QString::fromStdString(key), value);
}

void AppServices::setDefaultString(const std::string& key, const std::string& value) {
    settings_.setValue(QString::fromStdString(key), QString::fromStdString(value));
}

bool AppServices::applicationActive() { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

void AppServices::writeClipboard(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

}  // namespace app
