// The Interface page: light or dark, the window's and unfocused panes'
// opacity, the tab strip's layout and the vertical sidebar's side, width
// and icon stacking, and the background picture with its filter look.
#pragma once

#include "app/qt/settings/settings_context.h"
#include "app/qt/settings/settings_page.h"

class QCheckBox;
class QComboBox;

namespace app {

class ConfigSlider;

class AppearancePane : public SettingsPage {
    Q_OBJECT
  public:
    AppearancePane(SettingsContext& context, QWidget* parent = nullptr);
    void refresh() override;

  private:
    SettingsContext& context_;
    QComboBox* appearance_;
    ConfigSlider* windowOpacity_;
    ConfigSlider* unfocused_;
    QComboBox* layout_;
    QComboBox* sidebarPosition_;
    QComboBox* iconStack_;
    ConfigSlider* sidebarWidth_;
    QCheckBox* showImage_;
    QComboBox* filter_;
};

}  // namespace app
