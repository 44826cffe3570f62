// The top bar's strip of the current workspace's tabs, in a capsule: every
// tab but those nested in another tab's agent family (the selected tab is
// always shown), with a faint divider between neighbours that are not the
// selected one. A click on a tab selects it. Items are kept per tab id, so a
// tab's hover and its open agent list survive status updates.
#pragma once

#include <QWidget>

#include <map>
#include <string>
#include <vector>

namespace app {

class GitHeads;
class TabItem;
class Workspace;

class TabStrip : public QWidget {
    Q_OBJECT
  public:
    TabStrip(Workspace& ws, GitHeads& heads, QWidget* parent = nullptr);
    void refresh();
    // The shown items, left to right.
    std::vector<TabItem*> items() const;
    std::vector<double> dividerOpacities() const { return dividers_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Workspace& ws_;
    GitHeads& heads_;
    std::map<std::string, TabItem*> items_;
    std::vector<std::string> order_;
    std::vector<double> dividers_;
};

}  // namespace app
