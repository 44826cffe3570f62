// The agent summary of the current workspace: how many status records need
// the user, how many are working and how many are done, each an icon with a
// number and a help text; groups with nothing to count are left out.
#pragma once

#include <QColor>
#include <QWidget>

#include "app/core/agents/agent_summary.h"

namespace app {

class Workspace;

class AgentSummary : public QWidget {
    Q_OBJECT
  public:
    explicit AgentSummary(Workspace& ws, QWidget* parent = nullptr);
    void refresh();
    const AgentCounts& counts() const { return counts_; }

  private:
    Workspace& ws_;
    AgentCounts counts_;
    bool built_ = false;
    QColor ink_, soft_;
};

}  // namespace app
