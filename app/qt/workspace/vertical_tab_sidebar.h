// The vertical tab layout's sidebar: every workspace with its tabs, not only
// the current one. A header row with the palette and new-tab buttons; the
// list of workspaces, each a header (label, and the host of a remote one),
// its tabs (an agent card for a tab with agents, else a row with its tiles,
// title, spinner, done dot and record lines; tabs nested in another tab's
// family are left out) and its hidden panes; a footer with the daemon
// status, the agent summary and the workspace picker button.
#pragma once

#include <QAbstractButton>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/client/event_snapshot.h"
#include "app/core/workspace/tab.h"
#include "app/core/workspace/tab_lists.h"

class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

namespace app {

class AgentFamily;
class AgentSummary;
class BarStatus;
class DaemonClient;
class GitHeads;
class HiddenPanes;
class SlidingHighlight;
class Spinner;
class TileStack;
class UpdateButton;
class UpdateController;
class Workspace;

// A click selects the tab with its focused pane, or, on a status line, with
// the pane whose record the line shows: a person clicks a line to answer
// that agent. Its status lines stand on `lines` (pane and record id), each
// showing its record as it is now; a line whose record has gone keeps its
// place blank.
class SidebarTabRow : public QAbstractButton {
    Q_OBJECT
  public:
    SidebarTabRow(Workspace& ws, const Tab& tab, bool on, const std::vector<SidebarLine>& lines,
                  std::function<void(const std::string& pane)> select, QWidget* parent = nullptr);
    const std::string& tabID() const { return tabID_; }
    bool on() const { return on_; }
    bool spinnerShown() const;
    bool doneDotShown() const;
    int statusLines() const { return statusLines_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    Workspace& ws_;
    std::string tabID_;
    bool on_;
    TileStack* tiles_ = nullptr;
    Spinner* spinner_ = nullptr;
    int statusLines_ = 0;
    // Each status line with the pane it stands for, and the pane of the line
    // the press landed on (empty elsewhere in the row).
    std::vector<std::pair<QWidget*, std::string>> linePanes_;
    std::string pressedPane_;
};

class VerticalTabSidebar : public QWidget {
    Q_OBJECT
  public:
    VerticalTabSidebar(Workspace& ws, DaemonClient& daemon, GitHeads& heads, QWidget* parent = nullptr);
    void refresh();
    // The update button, before the palette button; only while update
    // checks are on.
    void showUpdates(UpdateController& updates);
    UpdateButton* updateButton() const { return updateButton_; }
    QWidget* header() const { return header_; }
    // The error and notice line of the footer.
    BarStatus* status() const { return status_; }
    // The hidden-pane list of a listed workspace; none when it is not listed.
    HiddenPanes* hiddenPanes(const std::string& session) const;
    QWidget* list() const;
    SlidingHighlight& rowHighlight() const { return *rowHighlight_; }
    // Where the selected row's highlight is painted now, in the list's
    // coordinates; null when no row is selected.
    QRectF rowHighlightRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // A tab's row or card, the shape it was built on and the fingerprint
    // of what it shows.
    struct Entry {
        QWidget* widget = nullptr;
        SidebarShape shape;
        std::string fingerprint;
    };
    struct Section {
        QWidget* widget = nullptr;
        HiddenPanes* hidden = nullptr;
        std::string fingerprint;
        std::string header;
        // The listed tabs' ids in order, and each one's entry.
        std::vector<std::string> entryOrder;
        std::map<std::string, Entry> entries;
    };
    std::string sectionFingerprint(const SessionSnapshot& session, const Tab& selectedTab);
    // Returns whether the section's entries were laid out anew (rather than
    // some replaced in place). Sets `held` when a new shape waits for the
    // pointer to leave the list.
    bool buildSection(Section& section, const SessionSnapshot& session, const Tab& selectedTab, bool animate,
                      bool& held);
    // While the pointer is over the list: the top (in the list) of what lies
    // under it, at or above which no row or card may take a new shape (a
    // record, an agent or its card coming or going), so the row a person is
    // about to click stays where it is. Such an entry still shows what its
    // records and agents say now; tabs that come, go or move show at once.
    std::optional<int> holdAtOrAbove() const;
    // Whether a new shape of this row or card waits, in this refresh, for
    // the pointer to leave the list.
    bool heldBack(const QWidget& entry) const;
    // Everything one row or card shows, so that a report rebuilds only the
    // entries it touches.
    std::string entryFingerprint(const SessionSnapshot& session, const Tab& tab, const AgentFamily& family,
                                 const std::vector<std::string>& agents, const SidebarShape& shape, bool on,
                                 const std::optional<std::string>& focusedPane);
    // A section's tab rows and cards, without those fading out.
    static std::vector<QWidget*> tabEntries(const Section& section);

    Workspace& ws_;
    GitHeads& heads_;
    std::map<std::string, Section> sections_;
    QWidget* header_ = nullptr;
    QSpacerItem* controlsSpace_ = nullptr;
    QWidget* palette_ = nullptr;
    UpdateButton* updateButton_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    BarStatus* status_ = nullptr;
    AgentSummary* summary_ = nullptr;
    std::map<std::string, HiddenPanes*> hidden_;
    // The selected row's highlight glides between rows with a spring when the
    // listed tabs or the selected tab change.
    SlidingHighlight* rowHighlight_ = nullptr;
    std::vector<std::string> listedTabs_;
    std::string selectedTab_;
    // The listed workspaces in order: while they stay, the list keeps its
    // layout and only changed sections are touched.
    std::vector<std::string> sectionOrder_;
    std::set<std::string> entering_;
    // The hold of this refresh, and whether a new shape waits for the
    // pointer to leave the list.
    std::optional<int> hold_;
    bool held_ = false;
};

}  // namespace app
