// Whether a widget's window can be seen: shown, not minimised, the widget
// itself visible. Watches the window's events and reports every change.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace tervix {

class WindowVisibility final : public QObject {
  public:
    using Changed = std::function<void(bool visible)>;

    WindowVisibility(QWidget& widget, Changed changed);
    ~WindowVisibility() override;

    // Follows the widget to its current window.
    void rewatch();
    bool visible() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void report();

    QWidget& widget_;
    QPointer<QWidget> window_;
    Changed changed_;
    bool last_;
};

}  // namespace tervix
