// The vertical scroller at the view's right edge: a classic scroll bar, or
// (the default) an overlay that shows while scrolling and fades out 1.5 s
// later. It shows the frame pipeline's scroll state and moves the viewport.
// The overlay lies over the last column: it draws only a thin, see-through
// knob, so the text under it stays readable.
#pragma once

#include <QScrollBar>
#include <cstdint>
#include <functional>

#include "tervix/core/frame/prepared_frame.h"
#include "tervix/view/input/scroller_style.h"

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QTimer;

namespace tervix::view {

class ScrollController;

class TerminalScroller : public QScrollBar {
    Q_OBJECT

  public:
    TerminalScroller(QWidget* parent, ScrollController& scrolling);

    ScrollerStyle scrollerStyle() const { return style_; }
    void setScrollerStyle(ScrollerStyle style);
    // Width the legacy style takes from the columns; 0 for the overlay.
    int reservedWidth() const;
    // The width of a legacy scroller in the widget's style.
    static int legacyWidth(const QWidget& widget);
    // The desktop's wish for less motion: the overlay then disappears at
    // once instead of fading. Unset: it fades.
    std::function<bool()> reducesMotion;
    void applyScrollerState(const ScrollerState& state);
    void showOverlayScroller();
    void hideOverlayScroller(bool animated);
    // Places it along the parent's right edge.
    void follow(const QRect& parentRect);

    bool overlayVisible() const;

    static constexpr int hideDelayMilliseconds = 1500;
    static constexpr int fadeMilliseconds = 250;
    // The overlay's knob: its width and its gap to the ends, in pixels; mid
    // grey at this alpha shows on light and dark backgrounds alike and
    // leaves most of a glyph's contrast.
    static constexpr int overlayKnobWidth = 6;
    static constexpr int overlayKnobMargin = 2;
    static constexpr int overlayKnobAlpha = 110;
    // Where the overlay's knob is drawn, in the scroller's coordinates.
    QRect overlayKnob() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void onAction(int action);

    ScrollController& scrolling_;
    ScrollerStyle style_ = ScrollerStyle::overlay;
    QGraphicsOpacityEffect* opacity_;
    QPropertyAnimation* fade_;
    QTimer* hideTimer_;
    int fadeGeneration_ = 0;
    bool tracking_ = false;
    bool updating_ = false;
};

}  // namespace tervix::view
