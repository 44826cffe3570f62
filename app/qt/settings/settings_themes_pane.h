// The Themes page: the terminal theme, the five single colours and the
// sixteen palette entries, each written to the configuration file; the
// wells show the colours the terminals use now.
#pragma once

#include <string>
#include <vector>

#include "app/qt/settings/settings_context.h"
#include "app/qt/settings/settings_page.h"

class QComboBox;
class QLabel;

namespace app {

class ConfigColorPicker;

// The colours the terminals use now: the imported settings with the
// configuration file's laid over them, in the appearance they show.
GhosttyColors currentColourSet(const TerminalStore& terminals);

class ThemesPane : public SettingsPage {
    Q_OBJECT
  public:
    ThemesPane(SettingsContext& context, QWidget* parent = nullptr);
    void refresh() override;
    QComboBox* themePicker() const { return theme_; }
    // Shown only while no theme is listed.
    QLabel* noThemes() const { return noThemes_; }
    const std::vector<ConfigColorPicker*>& wells() const { return wells_; }

  protected:
    void load() override;

  private:
    SettingsContext& context_;
    std::vector<std::string> themes_;
    QComboBox* theme_;
    QLabel* noThemes_;
    std::vector<ConfigColorPicker*> wells_;
};

}  // namespace app
