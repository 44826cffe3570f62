// One status record as a line in lists: its icon at 16 points, its label,
// and its state label, in small type. The tooltip is the record's message,
// else the state label, as plain text.
#pragma once

#include <QColor>
#include <QWidget>

#include "app/core/pane_meta.h"

namespace app {

class StatusRecordRow : public QWidget {
    Q_OBJECT
  public:
    StatusRecordRow(const StatusItem& item, const std::string& fallback, QColor ink, QColor softInk,
                    QWidget* parent = nullptr);
};

// Qt shows a tooltip that looks like markup as rich text; texts from
// programs must stay plain.
QString plainTooltip(const std::string& text);

}  // namespace app
