/*
 * Fades and slides tab widgets without touching their geometry, through a graphics effect on each
 * that redraws it shifted and translucent. The free functions find or create that effect and
 * restart it towards a new target; one progress value, driven by a spring, then steers both
 * opacity and offset. At the end an item that stays loses its effect, while one fading out is
 * hidden and deleted, so callers must not hold on to it.
 */
#include "app/qt/workspace/tab_motion.h"

#include <QGraphicsEffect>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>

#include "app/qt/workspace/sliding_highlight.h"

namespace app {
namespace {

// One motion of one item: its opacity eases from where it is to its target
// while its drawing slides from an offset back to its place, on one spring.
class TabMotion : public QGraphicsEffect {
  public:
    explicit TabMotion(QWidget& item) : item_(item) {
        animation_ = new QVariantAnimation(this);
        animation_->setStartValue(0.0);
        animation_->setEndValue(1.0);
        animation_->setDuration(kTabSpringMs);
        animation_->setEasingCurve(tabSpring());
        connect(animation_, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { step(value.toDouble()); });
        connect(animation_, &QVariantAnimation::finished, this, [this] { finish(); });
    }

    double opacity() const {
        // The spring overshoots 1: at progress 1.005 a fade from 0 to 1 would give 1.005, and one
        // from 1 to 0 would give -0.005.
        return std::clamp(opacityFrom_ + (opacityTo_ - opacityFrom_) * progress_, 0.0, 1.0);
    }
    QPointF offset() const { return slideFrom_ * (1 - progress_); }
    // A slide at full opacity starts from 1 and does not count; one that interrupts a fade at 0.4
    // still does.
    bool entering() const { return opacityTo_ > 0 && opacityFrom_ < 1; }
    bool leaving() const { return opacityTo_ <= 0; }

    // Starts again from what is drawn now, so motions that overlap join.
    void start(double opacityFrom, double opacityTo, QPointF addedOffset) {
        opacityFrom_ = opacityFrom;
        opacityTo_ = opacityTo;
        // Must come before progress_ is reset, since offset() reads both: a slide of 40 at
        // progress 0.75 has 10 left, and adding 30 starts the new one at 40.
        slideFrom_ = offset() + addedOffset;
        progress_ = 0;
        // start() does nothing on a running animation, so it is stopped first; stopping midway
        // does not emit finished.
        animation_->stop();
        animation_->start();
        step(0);
    }

  protected:
    QRectF boundingRectFor(const QRectF& rect) const override {
        return rect.united(rect.translated(offset()));
    }

    void draw(QPainter* painter) override {
        QPoint at;
        const Qt::CoordinateSystem system =
            sourceIsPixmap() ? Qt::LogicalCoordinates : Qt::DeviceCoordinates;
        const QPixmap pixmap = sourcePixmap(system, &at, QGraphicsEffect::NoPad);
        if (pixmap.isNull()) return;
        painter->save();
        QPointF shift = offset();
        if (system == Qt::DeviceCoordinates) {
            const QTransform world = painter->worldTransform();
            // A shift is a distance, so the mapped origin is subtracted to drop the translation:
            // 10 at scale 2 becomes 20 wherever the item lies.
            shift = world.map(shift) - world.map(QPointF(0, 0));
            painter->setWorldTransform(QTransform());
        }
        painter->setOpacity(opacity());
        painter->drawPixmap(QPointF(at) + shift, pixmap);
        painter->restore();
    }

  private:
    void step(double progress) {
        // Where it was drawn and where it is drawn now both need painting.
        const QRect before = item_.geometry().translated(offset().toPoint());
        progress_ = progress;
        updateBoundingRect();
        update();
        if (QWidget* parent = item_.parentWidget())
            parent->update(before.united(item_.geometry().translated(offset().toPoint()))
                               .adjusted(-2, -2, 2, 2));
    }

    void finish() {
        progress_ = 1;
        if (leaving()) {
            item_.hide();
            // Deferred, because this runs inside a signal of an animation the item owns through
            // its effect.
            item_.deleteLater();
            return;
        }
        opacityFrom_ = opacityTo_ = 1;
        slideFrom_ = {};
        if (QWidget* parent = item_.parentWidget()) parent->update();
        // Dropping the effect deletes it and its animation, which is still
        // signalling its end: drop it on the next turn, unless a new motion
        // has begun by then.
        QPointer<TabMotion> self(this);
        // With the item as context the call is dropped if the item dies first, which keeps the
        // captured reference valid.
        QMetaObject::invokeMethod(
            &item_,
            [self, &item = item_] {
                if (self && item.graphicsEffect() == self &&
                    self->animation_->state() == QAbstractAnimation::Stopped)
                    item.setGraphicsEffect(nullptr);
            },
            Qt::QueuedConnection);
    }

    QWidget& item_;
    QVariantAnimation* animation_ = nullptr;
    double opacityFrom_ = 1;
    double opacityTo_ = 1;
    QPointF slideFrom_;
    double progress_ = 1;
};

constexpr const char* kLastSlide = "orvaneLastTabSlide";

TabMotion* motionOf(const QWidget& item) {
    return dynamic_cast<TabMotion*>(item.graphicsEffect());
}

TabMotion& motion(QWidget& item) {
    if (TabMotion* m = motionOf(item)) return *m;
    auto* m = new TabMotion(item);
    // The widget takes ownership and deletes any other effect it had. A fresh motion is at rest:
    // opaque and unshifted.
    item.setGraphicsEffect(m);
    return *m;
}

}  // namespace

void fadeInTab(QWidget& item) {
    TabMotion& m = motion(item);
    // A new item starts unseen; one already fading in carries on.
    m.start(m.entering() ? m.opacity() : 0, 1, {});
}

void slideTab(QWidget& item, QPointF from) {
    if (from.isNull()) return;
    TabMotion& m = motion(item);
    // A slide targets opacity 1, which would cancel the removal.
    if (m.leaving()) return;
    m.start(m.opacity(), 1, from);
    // At progress 0 this is the whole slide, leftover included. It is kept on the widget because
    // the effect goes away at the end.
    item.setProperty(kLastSlide, m.offset());
}

void fadeOutTab(QWidget& item) {
    item.setAttribute(Qt::WA_TransparentForMouseEvents);
    item.setFocusPolicy(Qt::NoFocus);
    TabMotion& m = motion(item);
    m.start(m.opacity(), 0, {});
}

bool fadingIn(const QWidget& item) {
    const TabMotion* m = motionOf(item);
    return m && m->entering();
}

bool fadingOut(const QWidget& item) {
    const TabMotion* m = motionOf(item);
    return m && m->leaving();
}

QPointF lastTabSlide(const QWidget& item) {
    return item.property(kLastSlide).toPointF();
}

QPointF tabOffset(const QWidget& item) {
    const TabMotion* m = motionOf(item);
    return m ? m->offset() : QPointF();
}

}  // namespace app
