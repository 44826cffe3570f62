// The caret: its own small child widget laid over the cursor cell by every
// frame, so blinking costs no redraw of the terminal. It paints through the
// drawing library's caret (block, underline or bar; hollow without focus)
// and shows or hides by its blink, repainting its own rectangle only when
// the blink changes, and never while its window cannot be seen.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "tervix/core/frame/snapshot_cursor.h"
#include "tervix/core/output/cursor_style.h"
#include "tervix/render/caret_drawing.h"
#include "tervix/core/frame/frame_geometry.h"
#include "tervix/view/caret/caret_blink.h"

namespace tervix::render {
class GlyphImageCache;
class TextShaper;
}  // namespace tervix::render

namespace tervix {

// What the caret needs of its terminal view.
class CaretHost {
  public:
    virtual ~CaretHost() = default;
    // The view's own focus flag and, in a window, that the window is active.
    virtual bool hasFocus() const = 0;
    // What to paint the character under a block caret with; a caret drawn
    // without them (or without a font in its data) shows only its shape.
    virtual FrameSize caretCellSize() const = 0;
    virtual render::TextShaper* caretTextShaper() = 0;
    virtual render::GlyphImageCache* caretGlyphCache() = 0;
    // The view's own opacity, which the caret shares (1: opaque).
    virtual double caretContentOpacity() const { return 1; }
};

// What the caret shows of the frame's render data: blinking text in its
// hidden phase shows as a space.
CaretRenderData caretShownData(const CaretRenderData& data);

// Where the frame puts the caret: x = f x cell width x visual column and
// y = cell height x screen row (y downwards), f x cell width x the
// character's column width wide, f = 2 on double-width and double-height
// lines; none while the cursor is not on a visible row.
std::optional<FrameRect> caretFrame(const SnapshotCursor& cursor, int visibleRows,
                                        double cellWidth, double cellHeight);

class CaretView : public QWidget {
    Q_OBJECT

  public:
    // A null host is a view that went away: the caret counts as focused.
    CaretView(const QRect& frame, CursorStyle style, CaretHost* host, QWidget* parent = nullptr);

    void setHost(CaretHost* host) { host_ = host; }
    void setText(const CaretRenderData& data);
    // Re-evaluates the blink on focus and style changes.
    void updateCursorStyle();
    void updateAnimation(bool animate);
    void resetBlinkAfterInput();
    // The window was hidden or minimised, or shown again.
    void setWindowVisible(bool visible);
    bool blinkScheduled() const { return blinkTimer_.isActive(); }

    CursorStyle style() const { return style_; }
    void setStyle(CursorStyle style);
    bool tracksFocus() const { return tracksFocus_; }
    void setTracksFocus(bool on) { tracksFocus_ = on; }
    // Written by the view's focus setter; the caret reads the host instead.
    bool focused = false;

    const CaretRenderData& drawData() const { return drawData_; }
    const CaretBlink& blink() const { return blink_; }
    double currentOpacity() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool paintsFocused() const;
    void scheduleBlinkRepaint();
    // The caret's pixels for what it shows now, drawn again only when that
    // changed: a terminal printing a line repaints the caret over its rows.
    const QImage& drawnCaret();

    CaretHost* host_ = nullptr;
    CursorStyle style_;
    bool tracksFocus_ = true;
    CaretRenderData drawData_;
    // What `drawn_` was drawn for; its text and style are `drawData_` and
    // `style_` while `drawnValid_`.
    QImage drawn_;
    bool drawnValid_ = false;
    bool drawnFocused_ = false;
    std::optional<FrameSize> drawnCell_;
    CaretBlink blink_;
    bool windowVisible_ = true;
    // Fires when the blink next changes, while the caret blinks where it
    // can be seen.
    QTimer blinkTimer_;
};

}  // namespace tervix
