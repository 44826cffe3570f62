/*
 * Paints the terminal's caret as a small transparent widget laid over the text. Changes of text,
 * style or focus look invalidate a cached image, which drawnCaret rebuilds at the next paint.
 * Blinking leaves that image alone: blink_ gives the opacity for the current time, and a
 * single-shot timer asks for a repaint at each change. The host supplies focus, cell size, shaper
 * and glyph cache, and the widget also works without a host, drawing a plain shape.
 */
#include "tervix/view/caret/caret_view.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "tervix/core/unicode/text_encoding.h"
#include "tervix/render/qpainter_canvas.h"
#include "tervix/render/render_context.h"

namespace tervix {

// While blinking text is in its hidden phase the character becomes a space, so the caret stays but
// the letter under it disappears. setText sees the difference and redraws.
CaretRenderData caretShownData(const CaretRenderData& data) {
    CaretRenderData shown = data;
    if (!data.textBlinkVisible && data.cellAttribute.style.contains(CharacterStyle::blink)) {
        shown.character = " ";
        shown.code = U' ';
    }
    return shown;
}

std::optional<FrameRect> caretFrame(const SnapshotCursor& cursor, int visibleRows,
                                        double cellWidth, double cellHeight) {
    if (cursor.screenRow < 0 || cursor.screenRow >= visibleRows) return std::nullopt;
    // Cells of rows that are not single are twice as wide. With 8 by 16 cells, column 3, row 2 and
    // width 1, such a row gives x 48, y 32, width 16 and height 16.
    const double f = cursor.renderMode == BufferLine::RenderLineMode::single ? 1 : 2;
    return FrameRect{f * cellWidth * cursor.visualCol, cellHeight * cursor.screenRow,
                         f * cellWidth * std::max(1, cursor.columnWidth), cellHeight};
}

CaretView::CaretView(const QRect& frame, CursorStyle style, CaretHost* host, QWidget* parent)
    : QWidget(parent), host_(host), style_(style) {
    setGeometry(frame);
    // Clicks go to the terminal underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // Each firing works out the next wait from the clock again, so late timer events do not add up
    // to a drift.
    blinkTimer_.setSingleShot(true);
    blinkTimer_.setTimerType(Qt::PreciseTimer);
    connect(&blinkTimer_, &QTimer::timeout, this, [this] {
        update();
        scheduleBlinkRepaint();
    });
}

void CaretView::setStyle(CursorStyle style) {
    style_ = style;
    updateCursorStyle();
}

// Without focus tracking or a host the caret takes its focused look.
bool CaretView::paintsFocused() const {
    if (tracksFocus_ && host_) return host_->hasFocus();
    return true;
}

void CaretView::setText(const CaretRenderData& data) {
    // Every frame places the caret; it is drawn again only when what it
    // shows changed (a move repaints by itself).
    CaretRenderData shown = caretShownData(data);
    if (shown == drawData_) return;
    drawData_ = std::move(shown);
    drawnValid_ = false;
    update();
}

void CaretView::updateCursorStyle() {
    // drawnCaret compares size, pixel ratio, focus look and cell size but not the style, so a new
    // style must drop the image here.
    drawnValid_ = false;
    const bool animate = paintsFocused();
    if (isBlinkingCursorStyle(style_)) {
        updateAnimation(animate);
    } else {
        blink_.update(style_, false, CaretBlink::Clock::now());
        scheduleBlinkRepaint();
    }
    update();
}

void CaretView::updateAnimation(bool animate) {
    // A steady style is passed on as blinkBlock, so animate alone decides whether the blink runs;
    // style_ itself, and so the drawn shape, is unchanged.
    blink_.update(isBlinkingCursorStyle(style_) ? style_ : CursorStyle::blinkBlock, animate,
                  CaretBlink::Clock::now());
    scheduleBlinkRepaint();
    update();
}

void CaretView::resetBlinkAfterInput() {
    if (tracksFocus_ && host_ && !host_->hasFocus()) return;
    if (!isBlinkingCursorStyle(style_)) return;
    blink_.resetAfterInput(CaretBlink::Clock::now());
    scheduleBlinkRepaint();
    // Input may arrive in the hidden phase, so repaint now to show the caret at once.
    update();
}

void CaretView::setWindowVisible(bool visible) {
    if (windowVisible_ == visible) return;
    windowVisible_ = visible;
    // Stops the timer while the window is hidden. blink_ keeps its start time, so the phase is
    // right when the window returns.
    scheduleBlinkRepaint();
    if (visible) update();
}

double CaretView::currentOpacity() const { return blink_.opacity(CaretBlink::Clock::now()); }

void CaretView::scheduleBlinkRepaint() {
    const CaretBlink::Clock::time_point now = CaretBlink::Clock::now();
    const std::optional<CaretBlink::Clock::time_point> next = blink_.nextChange(now);
    if (!next || !windowVisible_) {
        blinkTimer_.stop();
        return;
    }
    // Rounded up, so the timer never fires just before the change.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
    // The wait is at most 1050 ms, just after input, so it fits an int.
    blinkTimer_.start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 1)));
}

const QImage& CaretView::drawnCaret() {
    const double dpr = devicePixelRatioF();
    // Rounded up so a fractional edge is kept: 9 points at ratio 1.5 is 13.5 pixels, giving 14.
    const QSize pixels(static_cast<int>(std::ceil(width() * dpr)), static_cast<int>(std::ceil(height() * dpr)));
    const bool focusedLook = paintsFocused();
    const std::optional<FrameSize> cell = host_ ? std::optional<FrameSize>(host_->caretCellSize()) : std::nullopt;
    if (drawnValid_ && drawn_.size() == pixels && drawn_.devicePixelRatio() == dpr && drawnFocused_ == focusedLook &&
        drawnCell_ == cell)
        return drawn_;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const FrameRect bounds{0, 0, static_cast<double>(width()), static_cast<double>(height())};
    render::TextShaper* shaper = host_ ? host_->caretTextShaper() : nullptr;
    render::GlyphImageCache* glyphs = host_ ? host_->caretGlyphCache() : nullptr;
    // A non-null shaper implies a host, and with a host cell is set, so *cell is valid in this
    // branch.
    if (shaper && glyphs && drawData_.normalFont) {
        render::QPainterCanvas canvas(image, dpr, *glyphs);
        render::drawCaret(canvas, bounds, focusedLook, drawData_, std::max(1, drawData_.width), style_, *cell,
                          *shaper);
    } else {
        // Before the view has fonts: the caret's shape alone.
        QPainter shape(&image);
        shape.scale(dpr, dpr);
        const FrameColor& c = drawData_.cursorColor;
        const QColor colour = QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                                               static_cast<float>(c.blue), static_cast<float>(c.alpha));
        if (!focusedLook) {
            shape.setPen(QPen(colour, 1.5));
            // The inset is half the 1.5 pen width, which keeps the outline inside the widget.
            shape.drawRect(QRectF(0.75, 0.75, width() - 1.5, height() - 1.5));
        } else if (style_ == CursorStyle::blinkUnderline || style_ == CursorStyle::steadyUnderline) {
            shape.fillRect(QRectF(0, height() - 2, width(), 2), colour);
        } else if (style_ == CursorStyle::blinkBar || style_ == CursorStyle::steadyBar) {
            shape.fillRect(QRectF(0, 0, 2, height()), colour);
        } else {
            shape.fillRect(rect(), colour);
        }
    }
    // Set only after drawing, because the painter above already scales by dpr and a ratio on the
    // image would scale it again. It makes drawImage place the image at its size in points.
    image.setDevicePixelRatio(dpr);
    drawn_ = std::move(image);
    drawnValid_ = true;
    drawnFocused_ = focusedLook;
    drawnCell_ = cell;
    return drawn_;
}

void CaretView::paintEvent(QPaintEvent*) {
    const double opacity = currentOpacity() * (host_ ? host_->caretContentOpacity() : 1.0);
    // In the hidden phase this returns before drawnCaret, so no image is built for nothing.
    if (opacity <= 0) return;
    const QImage& image = drawnCaret();
    QPainter painter(this);
    painter.setOpacity(opacity);
    painter.drawImage(QPointF(0, 0), image);
}

}  // namespace tervix
