// A slider bound to one numeric key of the configuration file: it shows the
// value in force, keeps the position being dragged as a draft, and writes
// the key once when the drag ends (a keyboard step is a whole change of its
// own and writes at once). After the write the store's reload brings the
// value back through `setValue`.
#pragma once

#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QSlider;

namespace app {

class Workspace;

class ConfigSlider : public QWidget {
    Q_OBJECT
  public:
    ConfigSlider(Workspace& ws, QString title, std::string key, double value, double minimum,
                 double maximum, double step, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    const std::string& key() const { return key_; }
    // The value in force, from the reloaded configuration.
    void setValue(double value);
    // The value shown: the draft while dragging, else the value in force.
    double shown() const { return draft_.value_or(value_); }
    QString labelText() const;
    QSlider* slider() const { return slider_; }

  private:
    void moved(int position);
    void released();
    void show(double value);
    double valueAt(int position) const;
    int positionOf(double value) const;

    Workspace& ws_;
    QString title_;
    std::string key_;
    double value_;
    double minimum_;
    double step_;
    std::optional<double> draft_;
    QSlider* slider_;
    QLabel* label_;
};

}  // namespace app
