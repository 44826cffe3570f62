/*
 * Stores string and boolean defaults through QSettings, either the user's own or a named INI file.
 * The setters and remove() change the value and then sync. The readers check the type of what they
 * find and give nullopt for the rest, which leaves the fallback to the caller.
 */
#include "app/qt/config/user_defaults.h"

namespace app {

namespace {

QString keyOf(const std::string& key) { return QString::fromStdString(key); }

}  // namespace

QtUserDefaults::QtUserDefaults()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Orvane", "Orvane")) {}

QtUserDefaults::QtUserDefaults(const QString& path)
    : settings_(std::make_unique<QSettings>(path, QSettings::IniFormat)) {}

// A missing key gives an invalid QVariant and an unquoted comma a string list; both end in
// nullopt.
std::optional<std::string> QtUserDefaults::string(const std::string& key) const {
    const QVariant value = settings_->value(keyOf(key));
    switch (value.typeId()) {
        case QMetaType::QString: return value.toString().toStdString();
        case QMetaType::QByteArray: return value.toByteArray().toStdString();
        default: return std::nullopt;
    }
}

std::optional<bool> QtUserDefaults::boolean(const std::string& key) const {
    const QVariant value = settings_->value(keyOf(key));
    // A value set in this run is still a bool, while one read from an INI file is text. "True" or
    // "1" matches neither word and gives nullopt.
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        if (value.toString() == "true") return true;
        if (value.toString() == "false") return false;
    }
    return std::nullopt;
}

void QtUserDefaults::setString(const std::string& key, const std::string& value) {
    settings_->setValue(keyOf(key), QString::fromStdString(value));
    store();
}

void QtUserDefaults::setBoolean(const std::string& key, bool value) {
    settings_->setValue(keyOf(key), value);
    store();
}

void QtUserDefaults::remove(const std::string& key) {
    settings_->remove(keyOf(key));
    store();
}

void QtUserDefaults::store() { settings_->sync(); }

}  // namespace app
