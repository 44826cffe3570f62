// The input method's preedit text, drawn over the terminal from the caret
// cell on: the first line starts at the caret's column, later lines at the
// left edge, one cell high each, with a background only behind the text.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QTextLayout>
#include <QWidget>

namespace tervix::view {

class PreeditOverlay : public QWidget {
  public:
    explicit PreeditOverlay(QWidget* parent);

    // Lays the text out for the caret cell (in the parent's coordinates).
    void setPreedit(const QString& text, const QRect& caret, const QFont& font,
                    const QColor& foreground, const QColor& background, double cellWidth);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QTextLayout layout_;
    QColor foreground_;
    QColor background_;
};

}  // namespace tervix::view
