// One pane on its rounded, tinted card: a header (program tile, title,
// directory or label, status icons, "exited", the pane's buttons) above the
// pane's terminal. The header is where pane drags start (tiled panes) or
// where a floating pane is moved; the card takes pane drops.
#pragma once

#include <QColor>
#include <QRectF>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/panes/pane_meta.h"
#include "app/qt/widgets/cached_drawing.h"
#include "app/qt/panes/pane_card.h"
#include "app/qt/panes/pane_underlay.h"
#include "app/qt/widgets/rounded_region.h"

class QLabel;
class QPainter;
class QVariantAnimation;

namespace app {

class ElidedLabel;
class PaneHeaderTexts;
class StatusIcon;
class SymbolButton;
class Workspace;

// What puts a pane's terminal into its card and gives it the keyboard.
struct PaneTerminalHosting {
    std::function<QWidget*(const std::string& block, QWidget* parent)> make = [](const std::string&, QWidget* parent) {
        return new QWidget(parent);
    };
    std::function<void(QWidget* area, bool focused)> setFocused = [](QWidget*, bool) {};
};

enum class PaneRole { tiled, zoomed, floating, peek };

class PaneView : public QWidget {
    Q_OBJECT
  public:
    PaneView(Workspace& ws, const PaneTerminalHosting& hosting, std::string id, PaneRole role,
             QWidget* parent = nullptr);

    const std::string& id() const { return id_; }
    PaneRole role() const { return role_; }
    void setRole(PaneRole role);
    // Called with the drag's translation and whether it ended (floating panes).
    std::function<void(QPointF translation, bool ended)> move;
    // The same for the drag of the corner grip, which a floating pane shows.
    std::function<void(QPointF translation, bool ended)> resize;

    // Redraws from the store.
    void refresh();
    // What lies under the pane's terminal may have changed in kind (an
    // effect over the pane, its role): the terminal settles how it paints.
    void underlayChanged();
    // What lies under the pane's terminal was drawn anew (its card, or the
    // window's backdrop): a faded terminal that draws it itself is painted
    // again whole, since Qt leaves such a terminal out of a repaint of the
    // widgets under it.
    void underlayRedrawn();
    bool focused() const;
    // How focused the pane is drawn: 1 focused, 0 not, between while a focus
    // change plays.
    double focusLevel() const { return focusLevel_; }
    QVariantAnimation* focusChange() const { return focusChange_; }
    bool dropTarget() const { return dropTarget_; }
    QWidget* terminalArea() const { return terminal_; }
    QWidget* header() const { return header_; }
    const std::vector<SymbolButton*>& buttons() const { return buttons_; }
    QWidget* resizeGrip() const { return grip_; }

    // Ids that were shown once; they never play the entrance again.
    static std::set<std::string>& seen();
    // How many times the card (shadow, fill, outline) was drawn: once per
    // size and look, however often the terminal on it repaints.
    int cardDrawings() const { return card_.drawings(); }
    // Where the card lies, in the pane's own coordinates: the window's
    // backdrop shows there only through the card.
    QRegion cardInterior(Outline outline) const;
    // A tiled or zoomed pane (not playing its entrance) lies right on the
    // window's backdrop, which paints the card's edge and shadow round it:
    // the pane is cut to the card's inside, so a repaint of the backdrop
    // between the cards (a step of the background's ease) reaches no widget
    // of the pane.
    bool onBackdrop() const;
    // The card's image, for the backdrop to paint round the inside of a
    // pane on it; null for another pane.
    const QImage* cardOnBackdrop();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void rebuildButtons();
    void placeChildren();
    // Places the header's parts by the one rule of fitHeader: what has not
    // the room is left out whole, never drawn cut or over another part.
    void layoutHeader();
    void showFocusLevel(double level);
    // The header's inks at a focus level from 0 (none) to 1, each read on
    // the card as faded as that level.
    struct HeaderInks {
        QColor title, subtitle, soft, badge;
    };
    HeaderInks headerInks(double level) const;
    // The card's look changed: on the backdrop its edge and shadow are the
    // backdrop's to paint again.
    void repaintCard();
    double margin() const;
    QRectF card() const;
    PaneCardLook cardLook() const;
    // The card in `look`, drawn again only when its look changed.
    const QImage& cardImage(const PaneCardLook& look);

    Workspace& ws_;
    const PaneTerminalHosting& hosting_;
    std::string id_;
    PaneRole role_;
    QWidget* header_ = nullptr;
    QWidget* tile_ = nullptr;
    PaneHeaderTexts* texts_ = nullptr;
    ElidedLabel* title_ = nullptr;
    ElidedLabel* subtitle_ = nullptr;
    QWidget* icons_ = nullptr;
    std::vector<StatusIcon*> iconViews_;
    QLabel* ended_ = nullptr;
    bool endedWanted_ = false;
    QWidget* buttonBox_ = nullptr;
    std::vector<SymbolButton*> buttons_;
    QWidget* terminal_ = nullptr;
    QWidget* grip_ = nullptr;
    bool dropTarget_ = false;
    bool terminalFocused_ = false;
    std::optional<bool> drawnFocused_;
    double focusLevel_ = 0;
    // What the pane was last drawn with, so a refresh that changes nothing
    // draws nothing.
    QString drawnLook_;
    QColor drawnTileInk_;
    struct DrawnIcons {
        std::vector<StatusItem> items;
        std::string program;
        QColor soft;
    };
    std::optional<DrawnIcons> drawnIcons_;
    QVariantAnimation* focusChange_ = nullptr;
    CachedDrawing<PaneCardLook> card_;
    PaneUnderlay underlay_;
    struct Interior {
        QRectF card;
        double radius = 0;
        QRegion exact;
        QRegion rough;
    };
    mutable Interior interior_;
    // Header press: where, and whether it turned into a drag.
    std::optional<QPoint> pressAt_;
    bool dragging_ = false;
};

}  // namespace app
