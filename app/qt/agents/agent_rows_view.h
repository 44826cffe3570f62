// The agent overview's views: AgentRow (one agent: tile, name, branch and
// its state in the state's colour; a click jumps to its pane or runs the
// list's own action), the rows of a family's agents and native subagents
// (addAgentRows), AgentCard (the sidebar's entry of a tab with agents: a
// clickable summary with counts, the rows, and a footer with the git head
// and the orchestrator mark) and OrchestratorMark.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/agents/agent_family.h"
#include "app/core/agents/agent_rows.h"
#include "app/core/panes/pane_meta.h"
#include "app/core/workspace/tab_lists.h"

class QBoxLayout;

namespace app {

class GitHeads;
class Workspace;
struct ChromeColours;

using OpenPane = std::function<void(const std::string&)>;

class AgentRow : public QAbstractButton {
    Q_OBJECT
  public:
    // `native`: the subagent's record, for a row that stands for one.
    AgentRow(Workspace& ws, std::string pane, std::string label, bool on, std::optional<std::string> branch,
             std::optional<ProgramStatus> native, OpenPane open, QWidget* parent = nullptr);
    const std::string& pane() const { return pane_; }
    const AgentRowState& state() const { return state_; }
    const std::string& label() const { return label_; }
    const std::optional<std::string>& branch() const { return branch_; }
    bool on() const { return on_; }

    // The height of a row made among widgets of `font`: what a place kept
    // for a row takes.
    static int rowHeight(const QFont& font);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Workspace& ws_;
    std::string pane_;
    std::string label_;
    bool on_;
    std::optional<std::string> branch_;
    PaneMeta meta_;
    AgentRowState state_;
};

// The rows of `agents` (block ids) and then of `natives`, added to `column`.
// Branches are read only for a local workspace; a row whose head equals
// `head` shows none.
void addAgentRows(QBoxLayout* column, QWidget* parent, Workspace& ws, GitHeads& heads,
                  const std::vector<std::string>& agents, const std::vector<NativeAgent>& natives,
                  const AgentFamily& family, const std::optional<std::string>& focusedPane,
                  const std::optional<std::string>& head, bool local, OpenPane open);
// The same, one row for each of `lines` (an agent's pane, or a native's pane
// and key): a line whose agent is gone keeps its place blank, and an agent
// without a line is left out.
void addAgentRows(QBoxLayout* column, QWidget* parent, Workspace& ws, GitHeads& heads,
                  const std::vector<std::string>& agents, const std::vector<NativeAgent>& natives,
                  const std::vector<SidebarLine>& lines, const AgentFamily& family,
                  const std::optional<std::string>& focusedPane, const std::optional<std::string>& head, bool local,
                  OpenPane open);

class OrchestratorMark : public QLabel {
    Q_OBJECT
  public:
    explicit OrchestratorMark(int size, QWidget* parent = nullptr);
};

// Its rows stand on `rowLines` (see addAgentRows), which the sidebar keeps while
// the pointer rests over them; its summary and counts are the tab's own.
class AgentCard : public QWidget {
    Q_OBJECT
  public:
    AgentCard(Workspace& ws, GitHeads& heads, const Tab& tab, const AgentFamily& family, bool local, bool on,
              std::optional<std::string> focusedPane, const std::vector<SidebarLine>& rowLines,
              std::function<void()> select, QWidget* parent = nullptr);
    const std::string& tabID() const { return tabID_; }
    QString countText() const;
    QString doneText() const;
    std::vector<AgentRow*> rows() const;
    QAbstractButton* summary() const { return summary_; }
    bool on() const { return on_; }

    // The start-time text: the time of day for today, else month and day.
    static QString startText(double secondsSinceEpoch);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Workspace& ws_;
    std::string tabID_;
    bool on_;
    Program summaryProgram_;
    QAbstractButton* summary_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* done_ = nullptr;
};

// A card's fill: the selected tab's colour, stronger on the selected card.
QColor agentCardFill(const ChromeColours& c, bool on);

}  // namespace app
