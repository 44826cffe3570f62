#include "app/qt/tab_fade_in.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

#include "app/qt/sliding_highlight.h"

namespace app {

void fadeInTab(QWidget& item) {
    auto* effect = new QGraphicsOpacityEffect;
    effect->setOpacity(0);
    item.setGraphicsEffect(effect);
    // A child of the item, not of the effect: the effect is dropped from
    // within the animation's own end.
    auto* fade = new QPropertyAnimation(effect, "opacity", &item);
    fade->setDuration(kTabSpringMs);
    fade->setEasingCurve(tabSpring());
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    QPointer<QGraphicsOpacityEffect> alive(effect);
    QObject::connect(fade, &QPropertyAnimation::finished, &item, [&item, alive] {
        if (alive && item.graphicsEffect() == alive) item.setGraphicsEffect(nullptr);
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

bool fadingIn(const QWidget& item) {
    return qobject_cast<QGraphicsOpacityEffect*>(item.graphicsEffect()) != nullptr;
}

}  // namespace app
