// The main window's content: the backdrop, the top bar or the vertical
// sidebar beside the pane area, the side panel (agent peek or file
// preview), the palette and editor layers, and the delete-workspace
// confirmation. It follows the store: every published change redraws it.
#pragma once

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "app/core/config/appearance.h"
#include "app/qt/panes/pane_view.h"
#include "app/qt/widgets/cached_drawing.h"
#include "app/qt/widgets/window_backdrop.h"
#include "app/qt/widgets/rounded_region.h"
#include "app/qt/workspace/workspace.h"

class QBoxLayout;
class QLabel;
class QMessageBox;
class QPainter;
class QSpacerItem;
class QVariantAnimation;

namespace app {

class AgentPeek;
class CommandPicker;
class SessionPicker;
class AgentSummary;
class BarStatus;
class DaemonClient;
class HiddenPanes;
class GitHeads;
class SplitLayoutView;
class TabStrip;
class VerticalTabSidebar;
class Workspace;
class WorkspacePickerButton;

class UpdateButton;
class UpdateController;

class RootView : public QWidget, public WindowBackdrop {
    Q_OBJECT
  public:
    RootView(Workspace& ws, DaemonClient& daemon, const PaneTerminalHosting& hosting, QWidget* parent = nullptr);

    // Redraws from the store now; store changes redraw once on the next turn
    // of the event loop, when the store has finished its update (a snapshot
    // publishes several changes, and a pane's view is made only once its
    // terminal is known).
    void refresh();
    SplitLayoutView& layoutView() { return *layout_; }
    AgentPeek* agentPeek() const { return peek_; }
    QWidget* topBar() const { return topBar_; }
    VerticalTabSidebar* sidebar() const { return sidebar_; }
    TabStrip* tabStrip() const { return strip_; }
    AgentSummary* agentSummary() const { return summary_; }
    // The hidden panes of the current workspace, as the sidebar lists them.
    HiddenPanes* hiddenPanes() const;
    QWidget* dragStrip() const { return dragStrip_; }
    QLabel* startingText() const { return starting_; }
    // The top bar's update button, before the palette button; only while
    // update checks are on.
    void showUpdates(UpdateController& updates);
    UpdateButton* updateButton() const { return updateButton_; }
    // What the palette's "Settings…" opens.
    void setOpenSettings(std::function<void()> open) { openSettings_ = std::move(open); }
    // The overlays while they are shown, else null.
    CommandPicker* commandPicker() const { return palette_; }
    SessionPicker* sessionPicker() const { return picker_; }
    QWidget* editorSheet() const { return editor_; }
    // The theme's background laid over the window, easing to a new colour
    // when the theme changes; transparent while there is none.
    QColor backdropTint() const { return backdropTint_; }
    QVariantAnimation* backdropFade() const { return backdropFade_; }
    const QImage& backdropImage() override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Store changes are redrawn on the next turn: the whole view, or only
    // what shows the panes' metadata when nothing else changed.
    void queueRefresh(bool whole);
    void refreshPaneContents();
    void arrange();
    // Makes or removes the palette, picker and editor as the store's flags say.
    void followOverlays();
    void confirmDelete();
    void followWorkspaceBackground();
    // Paints a step of the background's ease, showing `tint`.
    void showEasedTint(const QColor& tint);
    // Everything the window's backdrop is drawn from.
    struct Backdrop {
        QSize size;
        double scale = 1;
        double opacity = 1;
        QColor material;
        QColor background;
        QColor tint;
        std::optional<qint64> image;
        bool operator==(const Backdrop&) const = default;
    };
    // The backdrop with the theme's colour laid over it at `tint`.
    Backdrop backdrop(const QColor& tint) const;
    // The colour the backdrop eases to, or has.
    QColor targetTint() const;
    void paintBackdrop(QPainter& p, const Backdrop& look) const;
    void paintPicture(QPainter& p, const Backdrop& look) const;
    // Paints `look` over `region`; `steady` looks (not a step of the ease)
    // are kept as an image when a picture makes them costly to draw.
    void paintBackdrop(QPainter& p, const QRegion& region, const Backdrop& look, bool steady);
    // `look` drawn whole, kept as an image.
    const QImage& drawnBackdrop(const Backdrop& look);
    // The backdrop without a picture is one colour: the one its layers make.
    QColor backdropColour(const Backdrop& look) const;
    // Where pane cards, the palette's panel and the bar with the tabs cover
    // the backdrop. While the colour eases they show the colour it eases to
    // at once, so a step of the ease repaints only the backdrop between
    // them, not the terminals, headers, tiles and rows on them.
    QRegion cardInteriors(Outline outline) const;
    // The edges and shadows of the cards of the panes on the backdrop,
    // where they lie in `region`.
    void paintCardEdges(QPainter& p, const QRegion& region);

    Workspace& ws_;
    const PaneTerminalHosting& hosting_;
    QWidget* topBar_ = nullptr;
    // Keeps the title-bar buttons' width free at the bar's start.
    QSpacerItem* controlsSpace_ = nullptr;
    WorkspacePickerButton* pickerButton_ = nullptr;
    BarStatus* status_ = nullptr;
    UpdateButton* updateButton_ = nullptr;
    GitHeads* heads_ = nullptr;
    TabStrip* strip_ = nullptr;
    AgentSummary* summary_ = nullptr;
    VerticalTabSidebar* sidebar_ = nullptr;
    QWidget* dragStrip_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* paneArea_ = nullptr;
    QLabel* starting_ = nullptr;
    SplitLayoutView* layout_ = nullptr;
    AgentPeek* peek_ = nullptr;
    QWidget* preview_ = nullptr;
    CommandPicker* palette_ = nullptr;
    QWidget* editor_ = nullptr;
    std::optional<EditorKind> editorKind_;
    SessionPicker* picker_ = nullptr;
    std::function<void()> openSettings_;
    UpdateController* updates_ = nullptr;
    QPointer<QMessageBox> confirmation_;
    bool refreshQueued_ = false;
    bool wholeRefreshQueued_ = false;
    QVariantAnimation* backdropFade_ = nullptr;
    QColor backdropTint_ = Qt::transparent;
    std::optional<Colour> backdropColour_;
    bool backdropShown_ = false;
    CachedDrawing<Backdrop> backdrop_;
    // The look (once any ease ends) the whole view was last repainted for.
    // Not the look of its last paint: a paint of part of it (a spinner's
    // frame, before a theme change reaches the views) shows the new look
    // there and leaves the old one everywhere else.
    std::optional<Backdrop> wholeLook_;
    // The cards' interiors at the last step of the ease.
    QRegion easeCovered_;
    struct CoveredBackdrop {
        std::vector<std::pair<QRect, const QWidget*>> cards;
        std::tuple<double, double, int> look;
        QRegion region;
    };
    mutable CoveredBackdrop coveredExactly_;
    mutable CoveredBackdrop coveredRoughly_;
    mutable std::optional<std::pair<Backdrop, QColor>> uniformBackdrop_;
};

}  // namespace app
