// One page of the settings window: a scrolling column of titled sections,
// each a form of labelled rows with an optional footer. A page keeps no
// copy of what it shows: `refresh` reads the stores again, and the window
// calls it whenever the store publishes a change. The lists a page offers
// (themes, font families, agents, the login state) are read by `load` when
// the page is made and again each time it is shown after being hidden, so a
// window opened again shows what is there now.
#pragma once

#include <QWidget>

class QFormLayout;
class QLabel;
class QVBoxLayout;

namespace app {

class SettingsPage : public QWidget {
    Q_OBJECT
  public:
    explicit SettingsPage(QWidget* parent = nullptr);
    virtual void refresh() {}

  protected:
    virtual void load() {}
    // Whether the next showing loads again: the page was made out of sight,
    // or has been hidden since it was last shown.
    bool loadsWhenShown() const { return stale_; }
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    // A section at the end of the page; an empty header shows none.
    QFormLayout* addSection(const QString& header, const QString& footer = {});
    // The column that holds the sections, for rows outside any section.
    QVBoxLayout* column() const { return column_; }
    // Caption text in the secondary colour.
    static QLabel* caption(const QString& text, QWidget* parent = nullptr);

  private:
    QVBoxLayout* column_;
    bool stale_;
};

}  // namespace app
