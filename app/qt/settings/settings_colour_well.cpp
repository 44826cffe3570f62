/*
 * Paints a colour well and delays its writes to the configuration. A click opens the dialog, whose
 * signals run pick(); that sets the draft, repaints and starts a timer, and the timer of the
 * latest pick hands the colour to the workspace and clears the draft. Until then the draft covers
 * hex_, which setHex() may change underneath. The counter in pending_ decides which write still
 * counts; the timers share it, so it can outlive the widget.
 */
#include "app/qt/settings/settings_colour_well.h"

#include <QColorDialog>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "app/core/settings/config_control_text.h"
#include "app/qt/workspace/workspace.h"

namespace app {

ConfigColorPicker::ConfigColorPicker(Workspace& ws, QString title, std::optional<std::uint32_t> hex,
                                     std::string key, std::optional<int> index, QWidget* parent)
    : QToolButton(parent),
      ws_(ws),
      title_(std::move(title)),
      hex_(hex),
      key_(std::move(key)),
      index_(index) {
    // Entries of one key need the index to differ by name: key "palette" with index 3 gives
    // "palette 3".
    setObjectName(QString::fromStdString(index_ ? key_ + " " + std::to_string(*index_) : key_));
    setAccessibleName(title_);
    setFixedSize(44, 24);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this, &ConfigColorPicker::openDialog);
}

void ConfigColorPicker::setHex(std::optional<std::uint32_t> hex) {
    hex_ = hex;
    update();
}

QColor ConfigColorPicker::shown() const {
    if (draft_) return *draft_;
    if (!hex_) return QColor(0, 0, 0, 0);
    // A set colour comes out opaque (0x336699 becomes 0xFF336699), so alpha 0 can stand for "no
    // colour" when painting and opening the dialog.
    return QColor::fromRgb(static_cast<QRgb>(*hex_ | 0xFF000000u));
}

void ConfigColorPicker::pick(const QColor& colour) {
    draft_ = colour;
    update();
    const std::uint64_t generation = ++pending_->generation;  // cancels the write before
    QPointer<ConfigColorPicker> self(this);
    Workspace* ws = &ws_;
    // With the workspace as context, the timer is dropped if the workspace goes first. The closure
    // holds copies of the key and index because the well may be deleted during the wait.
    QTimer::singleShot(
        kDelay, ws, [ws, self, generation, pending = pending_, colour, key = key_, index = index_] {
            // Picks at 0, 100 and 200 ms take generations 1, 2 and 3; the timers at 300 and 400 ms
            // find 3 and stop, and the one at 500 ms writes.
            if (pending->generation != generation) return;
            const QColor srgb = colour.isValid() ? colour.convertTo(QColor::ExtendedRgb) : QColor();
            if (!srgb.isValid()) return;  // nothing to write; the draft stays on show
            ws->writeConfig(key, colourValue(srgb.redF(), srgb.greenF(), srgb.blueF(), index));
            if (self) {
                self->draft_.reset();
                self->update();
            }
        });
}

void ConfigColorPicker::openDialog() {
    if (!dialog_) {
        dialog_ = new QColorDialog(this);
        dialog_->setWindowTitle(title_);
        dialog_->setOption(QColorDialog::ShowAlphaChannel, false);
        connect(dialog_, &QColorDialog::currentColorChanged, this, &ConfigColorPicker::pick);
        // A desktop dialog may report only the colour it closes with.
        connect(dialog_, &QColorDialog::colorSelected, this, &ConfigColorPicker::pick);
        // Cancel drops a pick not yet written; what was written stays.
        connect(dialog_, &QColorDialog::rejected, this, [this] {
            ++pending_->generation;
            draft_.reset();
            update();
        });
    }
    const QColor start = shown().alpha() == 0 ? QColor(Qt::white) : shown();
    {
        // Without the blocker, presetting the colour would reach pick() and write a colour nobody
        // chose.
        const QSignalBlocker quiet(dialog_);
        dialog_->setCurrentColor(start);
    }
    dialog_->open();
}

void ConfigColorPicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, 5, 5);
    const QColor colour = shown();
    if (colour.alpha() == 0) {
        // An empty well: a diagonal through the frame, as colour wells show
        // "no colour".
        p.save();
        p.setClipPath(shape);
        p.setPen(QPen(QColor(220, 60, 60), 1.5));
        p.drawLine(frame.bottomLeft(), frame.topRight());
        p.restore();
    } else {
        p.fillPath(shape, colour);
    }
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(hasFocus() || underMouse() ? 0.6f : 0.3f);
    p.setPen(QPen(edge, 1));
    p.drawPath(shape);
}

}  // namespace app
