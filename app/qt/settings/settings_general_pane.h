// The General page: the versions of the app and of the Linux distribution,
// launching at login (an XDG autostart entry), update checks (or, in a build
// without a version feed, that there are none), and the
// configuration file and imported Ghostty settings.
#pragma once

#include <optional>

#include "app/qt/settings/settings_context.h"
#include "app/qt/settings/settings_page.h"

class QCheckBox;
class QLabel;

namespace app {

class GeneralPane : public SettingsPage {
    Q_OBJECT
  public:
    GeneralPane(SettingsContext& context, QWidget* parent = nullptr);
    void refresh() override;
    // The setter of "Launch at login": the toggle ends showing the state
    // read back, with the failure's text under it.
    void setLaunchAtLogin(bool on);
    bool launchAtLogin() const { return launchAtLogin_; }
    const std::optional<QString>& loginError() const { return loginError_; }
    // "Open": the configuration file in the text editor, with the failure's
    // text under the row.
    void openConfig();
    const std::optional<QString>& openError() const { return openError_; }

  protected:
    void load() override;

  private:
    SettingsContext& context_;
    bool launchAtLogin_ = false;
    std::optional<QString> loginError_;
    std::optional<QString> openError_;
    QCheckBox* login_;
    QLabel* loginErrorLabel_;
    // Only in a build with a version feed.
    QCheckBox* automatic_ = nullptr;
    QLabel* updates_ = nullptr;
    QLabel* path_;
    QLabel* openErrorLabel_;
};

}  // namespace app
