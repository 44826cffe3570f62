// The top bar's strip of the current workspace's tabs, in a capsule: every
// tab but those nested in another tab's agent family (the selected tab is
// always shown), with a faint divider between neighbours that are not the
// selected one. A click on a tab selects it. Items are kept per tab id, so a
// tab's hover and its open agent list survive status updates. Within one
// workspace the selection highlight glides to the newly selected tab when the
// selection or the tab list changes; a workspace switch, and the first
// showing, put it in place at once.
#pragma once

#include <QColor>
#include <QRectF>
#include <QPixmap>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

namespace app {

class GitHeads;
class SlidingHighlight;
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
    SlidingHighlight& highlight() const { return *highlight_; }
    // Where the highlight is painted now; null when no item is selected.
    QRectF highlightRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Workspace& ws_;
    GitHeads& heads_;
    std::map<std::string, TabItem*> items_;
    std::vector<std::string> order_;
    std::vector<double> dividers_;
    SlidingHighlight* highlight_ = nullptr;
    // The workspace the strip last settled on: only changes within it glide.
    std::string shownSession_;
    std::vector<std::string> tabIds_;
    std::string selectedId_;
    // The colours the capsule was drawn in.
    QColor drawnInk_, drawnTab_;
    // The capsule, highlight and dividers as last drawn, and what they were
    // drawn for.
    QPixmap backdrop_;
    std::vector<double> backdropKey_;
};

}  // namespace app
