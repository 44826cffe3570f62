// The bars' update button: the star, shown only while a newer version is
// waiting; a click runs the person's own update check, which offers the
// download page.
#pragma once

#include <QToolButton>

namespace app {

class UpdateController;

class UpdateButton : public QToolButton {
    Q_OBJECT
  public:
    explicit UpdateButton(UpdateController& updates, QWidget* parent = nullptr);
    void refresh();

  private:
    UpdateController& updates_;
};

}  // namespace app
