// One status record as a line in lists: its icon at 16 points, its label,
// and its state label at the trailing edge, in small type. Where the line
// is too narrow for both texts, the label keeps its room first and the state
// text gives way (statusLineWidths). The tooltip is the record's message,
// else the state label, as plain text; while the label is cut, the tooltip
// leads with the whole label, as the icon's own tooltip does.
#pragma once

#include <QColor>
#include <QWidget>

#include "app/core/panes/pane_meta.h"

namespace app {

class ElidedLabel;
class StatusIcon;

class StatusRecordRow : public QWidget {
    Q_OBJECT
  public:
    StatusRecordRow(const StatusItem& item, const std::string& fallback, QColor ink, QColor softInk,
                    QWidget* parent = nullptr);

    // The label and the state text as drawn at the row's width.
    QString shownLabel() const;
    QString shownState() const;

    // The height of a line made among widgets of `font`: what a place kept
    // for a line takes.
    static int lineHeight(const QFont& font);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void place();

    StatusIcon* icon_ = nullptr;
    ElidedLabel* label_ = nullptr;
    ElidedLabel* state_ = nullptr;
    QString tooltip_, cutTooltip_;
};

}  // namespace app
