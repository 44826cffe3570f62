// The Terminal page: the terminal font (the fixed-pitch families fontconfig
// knows), the cursor's shape, blinking and colour, and the panes' gap,
// padding and corner radius, each written to the configuration file.
#pragma once

#include <string>
#include <vector>

#include "app/qt/settings/settings_context.h"
#include "app/qt/settings/settings_page.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QButtonGroup;
class QSpinBox;

namespace app {

class ConfigColorPicker;
class ConfigSlider;

// The families of the fixed-pitch text fonts installed now (no colour fonts,
// none without basic Latin), sorted byte-wise, each once.
std::vector<std::string> fixedPitchFamilies();

class TerminalPane : public SettingsPage {
    Q_OBJECT
  public:
    TerminalPane(SettingsContext& context, QWidget* parent = nullptr);
    void refresh() override;
    QComboBox* familyPicker() const { return family_; }
    QSpinBox* sizeStepper() const { return size_; }
    QLabel* sizeLabel() const { return sizeLabel_; }

  protected:
    void load() override;

  private:
    SettingsContext& context_;
    std::vector<std::string> families_;
    QComboBox* family_;
    QLabel* sizeLabel_;
    QSpinBox* size_;
    QButtonGroup* shape_;
    QCheckBox* blink_;
    ConfigColorPicker* cursorColour_;
    ConfigSlider* gap_;
    ConfigSlider* padding_;
    ConfigSlider* radius_;
};

}  // namespace app
