/*
 * Maps a numeric setting onto the whole-number positions of a QSlider and back. User movement
 * enters through moved(), which sets the draft and label; released() writes the draft and clears
 * it. Values from outside enter through setValue(), which leaves the handle alone while a draft
 * exists.
 */
#include "app/qt/settings/settings_config_slider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

#include "app/core/settings/config_control_text.h"
#include "app/qt/workspace/workspace.h"

namespace app {

ConfigSlider::ConfigSlider(Workspace& ws, QString title, std::string key, double value,
                           double minimum, double maximum, double step, QWidget* parent)
    : QWidget(parent),
      ws_(ws),
      title_(std::move(title)),
      key_(std::move(key)),
      value_(value),
      minimum_(minimum),
      step_(step) {
    setObjectName(QString::fromStdString(key_));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setFixedWidth(200);
    // Positions count steps from the minimum: 6 to 72 in steps of 0.5 gives 0 to 132, and 12.5
    // sits at position 13.
    slider_->setRange(0, static_cast<int>(std::lround((maximum - minimum) / step)));
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    slider_->setAccessibleName(title_);
    label_ = new QLabel(this);
    label_->setFixedWidth(40);
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label_->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(slider_);
    row->addWidget(label_);
    row->addStretch(1);
    connect(slider_, &QSlider::valueChanged, this, &ConfigSlider::moved);
    connect(slider_, &QSlider::sliderReleased, this, &ConfigSlider::released);
    // Comes last because positionOf() clamps to the slider's range and show() fills the label.
    show(value_);
}

double ConfigSlider::valueAt(int position) const {
    return minimum_ + position * step_;
}

int ConfigSlider::positionOf(double value) const {
    return std::clamp(static_cast<int>(std::lround((value - minimum_) / step_)), slider_->minimum(),
                      slider_->maximum());
}

QString ConfigSlider::labelText() const {
    return label_->text();
}

void ConfigSlider::show(double value) {
    // Keeps a programmatic move from reaching moved(), which would take it for a keyboard step and
    // write it back.
    const QSignalBlocker quiet(slider_);
    slider_->setValue(positionOf(value));
    label_->setText(QString::fromStdString(sliderLabel(value, step_)));
}

void ConfigSlider::setValue(double value) {
    value_ = value;
    if (!draft_) show(value_);
}

void ConfigSlider::moved(int position) {
    draft_ = valueAt(position);
    label_->setText(QString::fromStdString(sliderLabel(*draft_, step_)));
    // A step from the keyboard or the wheel is a change of its own.
    if (!slider_->isSliderDown()) released();
}

void ConfigSlider::released() {
    // A press and release without movement leaves no draft, so nothing is written.
    if (!draft_) return;
    const double written = *draft_;
    ws_.writeConfig(key_, sliderValue(written, step_));
    // The draft is cleared only after the write, so a setValue() arriving during it just stores
    // value_; show() then displays that value.
    draft_.reset();
    show(value_);
}

}  // namespace app
