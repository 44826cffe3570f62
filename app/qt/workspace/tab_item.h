// One tab of the top bar's strip: the tab's program tiles (with the done dot
// while unselected), the focused pane's title and directory fading out at
// its end, a spinner while work runs, the count of its agents, and a close
// button. Resting the pointer on a tab with agents opens a list of them; a
// choice there shows that pane as the side peek.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "app/core/agents/agent_family.h"
#include "app/core/workspace/tab.h"

class QPainter;

namespace app {

class GitHeads;
class Spinner;
class SymbolButton;
class TileStack;
class Workspace;

struct ChromeColours;

// The glass of the tab strip and of the selected tab's capsule: light veils
// over what the window's backdrop shows under the strip, kept faint enough
// for the tabs' titles to read on them wherever they lie on the strip.
struct TabGlass {
    QColor under;        // what its veils are composed over
    bool dark = false;   // veils for a dark theme's light ink
    double veil = 1;     // how much of the veils a faint theme keeps

    static TabGlass of(const QWidget* strip, const ChromeColours& c);
    QColor stripVeil() const;
    QColor capsuleVeil() const;
    // What the tabs' texts are drawn on: the selected one's, the others'.
    QColor selectedGround(const ChromeColours& c) const;
    QColor stripGround() const;
};
QColor stripShade();
// What the window's backdrop shows under a widget of the bar: its darkest
// and its lightest colour there (one where they are the same); `fallback`
// while there is no backdrop to read.
std::vector<QColor> backdropRangeUnder(const QWidget* w, const QColor& fallback);

// The selected tab's capsule: glass, a faint tint, a white rim and a shadow.
void paintTabHighlight(QPainter& p, const QRectF& r, const ChromeColours& c, const TabGlass& glass);

class TabItem : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kShowDelayMs = 400;
    static constexpr int kHideDelayMs = 250;

    TabItem(Workspace& ws, GitHeads& heads, QWidget* parent = nullptr);
    ~TabItem() override;
    void setTab(const Tab& tab, bool on, std::vector<std::string> agents, std::vector<NativeAgent> natives,
                std::function<void()> select);

    const Tab& tab() const { return tab_; }
    bool on() const { return on_; }
    bool spinnerShown() const;
    bool doneDotShown() const;
    int agentCount() const { return int(agents_.size() + natives_.size()); }
    // The badge's help and the list's header; empty without agents.
    QString agentText() const;
    QWidget* agentsPopover() const { return popover_; }
    SymbolButton* closeButton() const { return close_; }
    // Where the selection highlight sits when it rests on this item, in the
    // strip's coordinates; the strip paints it so it can glide between items.
    QRectF highlightRect() const;
    // The pointer rests on the item, or on its agent list.
    void setHovering(bool hovering);
    void setOverAgents(bool over);

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void updateAgents();
    void showAgents(bool shown);

    Workspace& ws_;
    GitHeads& heads_;
    Tab tab_;
    bool on_ = false;
    std::vector<std::string> agents_;
    std::vector<NativeAgent> natives_;
    std::function<void()> select_;
    TileStack* tiles_ = nullptr;
    QWidget* title_ = nullptr;
    Spinner* spinner_ = nullptr;
    QWidget* badge_ = nullptr;
    SymbolButton* close_ = nullptr;
    QPointer<QFrame> popover_;
    bool hovering_ = false;
    bool overAgents_ = false;
};

}  // namespace app
