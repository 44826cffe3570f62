#include "tervix/view/driver/refresh_tick_source.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace tervix {

double refreshRateFor(const QWidget& widget) {
    QScreen* screen = widget.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    const double rate = screen ? screen->refreshRate() : 0;
    return rate >= 1 && rate <= 1000 ? rate : 60;
}

RefreshTickSource::RefreshTickSource(const QWidget& widget)
    : RefreshTickSource(refreshRateFor(widget)) {}

RefreshTickSource::RefreshTickSource(double refreshRate) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(std::max(1, static_cast<int>(std::lround(1000.0 / refreshRate))));
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // A copy: the tick may shut the driver down, which destroys us.
        if (Tick tick = tick_) tick();
    });
}

void RefreshTickSource::start() {
    if (!invalidated_ && !timer_.isActive()) timer_.start();
}

void RefreshTickSource::pause() { timer_.stop(); }

void RefreshTickSource::invalidate() {
    invalidated_ = true;
    timer_.stop();
    tick_ = nullptr;
}

}  // namespace tervix
