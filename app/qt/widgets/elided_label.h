// One line of plain text cut where it does not fit: at its end, its head or
// its middle. It asks for its whole text's width, rounded up, so a row that
// has the room gives it all and the text is drawn whole; only a narrower
// width cuts it. The text colour is the palette's window text.
#pragma once

#include <QString>
#include <QWidget>

namespace app {

class ElidedLabel : public QWidget {
    Q_OBJECT
  public:
    ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    // What it draws at its present width.
    QString shownText() const;
    // What it would draw at `width`.
    QString shownText(int width) const;
    // The whole text's width in pixels, rounded up.
    int fullWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

  private:
    QString full_;
    Qt::TextElideMode mode_;
};

}  // namespace app
