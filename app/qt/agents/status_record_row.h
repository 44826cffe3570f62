// One status record as a line in lists: its icon at 16 points, its label,
// and its state label, in small type. The tooltip is the record's message,
// else the state label, as plain text.
#pragma once

#include <QColor>
#include <QWidget>

#include "app/core/panes/pane_meta.h"

namespace app {

class StatusRecordRow : public QWidget {
    Q_OBJECT
  public:
    StatusRecordRow(const StatusItem& item, const std::string& fallback, QColor ink, QColor softInk,
                    QWidget* parent = nullptr);
};

}  // namespace app
