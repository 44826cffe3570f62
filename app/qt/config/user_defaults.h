// The user defaults in the desktop's settings file: organisation and
// application "Orvane", so ~/.config/Orvane/Orvane.conf on Linux (or the
// file a test names). Booleans are written as the words true and false;
// reading takes those words or a boolean value, and nothing else, as a
// boolean.
#pragma once

#include <QSettings>

#include <memory>

#include "app/core/config/user_defaults.h"

class QString;

namespace app {

class QtUserDefaults : public UserDefaults {
  public:
    // The person's own settings.
    QtUserDefaults();
    // The settings in this file, in the same format.
    explicit QtUserDefaults(const QString& path);

    std::optional<std::string> string(const std::string& key) const override;
    std::optional<bool> boolean(const std::string& key) const override;
    void setString(const std::string& key, const std::string& value) override;
    void setBoolean(const std::string& key, bool value) override;
    void remove(const std::string& key) override;

  private:
    // Written through at once, so another launch reads what this one chose.
    void store();

    std::unique_ptr<QSettings> settings_;
};

}  // namespace app
