// The command palette over the window: a search field and the rows of
// `PaletteEntry` (workspaces, commands, pane commands, hidden panes), or the
// installed themes in theme mode, where the highlighted theme is previewed
// on every terminal until the palette closes.
//
// Made afresh each time the store's `paletteOpen` turns true; `finish` runs
// when it turns false, before the view goes.
#pragma once

#include <QColor>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "app/core/config/ghostty_config_loader.h"
#include "app/core/finding/palette_entry.h"
#include "app/qt/widgets/cached_drawing.h"
#include "app/qt/widgets/rounded_region.h"

class QLineEdit;

namespace app {

class UpdateController;
class Workspace;

class CommandPicker : public QWidget {
    Q_OBJECT
  public:
    CommandPicker(Workspace& ws, std::function<void()> openSettings, UpdateController* updates,
                  QWidget* parent);

    // Undoes a theme preview still applied.
    void finish();

    QLineEdit* searchField() const { return search_; }
    // The rows shown now and the highlighted one (tests and screenshots).
    std::vector<PaletteEntry> shown() const;
    int selection() const { return selection_; }
    bool themeMode() const { return themeMode_; }
    // What theme mode says in place of an empty theme list; empty otherwise.
    const QString& noThemesText() const { return noThemes_; }
    // Where the panel and its list lie in this widget.
    QRectF panelRect() const;
    // What the panel hides of the window under it: its inside when its
    // fill is opaque, else nothing.
    QRegion panelInterior(Outline outline) const;
    // The row rectangle of a shown index, in this widget; empty when scrolled away.
    QRectF rowRect(int index) const;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Line {
        std::optional<QString> heading;
        int entry;  // index into shown_
        double top, height;
    };

    std::vector<PaletteEntry> buildEntries();
    std::vector<PaletteEntry> themeEntries() const;
    void rebuild();
    void queryChanged();
    void moveSelection(int step);
    void followSelection();
    void previewSelection();
    void enterThemeMode();
    void run(int index);
    void close();
    void layoutLines();
    double topOffset() const;
    double listHeight() const;
    QRectF listRect() const;
    bool bannerShown() const;
    // The clear button of the search row, present while there is a query.
    QRectF clearRect() const;

    Workspace& ws_;
    std::function<void()> openSettings_;
    UpdateController* updates_;
    QLineEdit* search_ = nullptr;
    int selection_ = 0;
    bool themeMode_ = false;
    QString noThemes_;
    std::vector<ThemeListing> themeList_;
    bool previewed_ = false;
    std::vector<PaletteEntry> entries_;
    std::vector<std::size_t> shownIndex_;
    std::vector<Line> lines_;
    double contentHeight_ = 0;
    double scroll_ = 0;
    // The panel's shadow, kept as an image: its rings cost more than the
    // rest of the panel, and the window's background easing under the
    // palette repaints the strips beside the panel many times over.
    struct ShadowLook {
        QRect bounds;
        double scale = 1;
        QRectF panel;
        bool operator==(const ShadowLook&) const = default;
    };
    CachedDrawing<ShadowLook> shadowDrawing_;
    // The panel's fill and outline over its shadow, drawn again for a new
    // theme from the kept shadow: a step of the ease copies the bits of it
    // that lie round the panel's corners.
    struct PanelLook {
        ShadowLook shadow;
        QColor fill;
        QColor stroke;
        bool operator==(const PanelLook&) const = default;
    };
    CachedDrawing<PanelLook> panelDrawing_;
};

}  // namespace app
