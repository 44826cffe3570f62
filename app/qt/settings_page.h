// One page of the settings window: a scrolling column of titled sections,
// each a form of labelled rows with an optional footer. A page keeps no
// copy of what it shows: `refresh` reads the stores again, and the window
// calls it whenever the store publishes a change.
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
    // A section at the end of the page; an empty header shows none.
    QFormLayout* addSection(const QString& header, const QString& footer = {});
    // The column that holds the sections, for rows outside any section.
    QVBoxLayout* column() const { return column_; }
    // Caption text in the secondary colour.
    static QLabel* caption(const QString& text, QWidget* parent = nullptr);

  private:
    QVBoxLayout* column_;
};

}  // namespace app
