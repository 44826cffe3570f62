#include "tervix/view/driver/refresh_tick_source.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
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
    intervalMs_ = std::max(1, static_cast<int>(std::lround(1000.0 / refreshRate)));
    timer_.setInterval(intervalMs_);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // A shorter first interval is over: the refresh rate from here on.
        if (timer_.interval() != intervalMs_) timer_.setInterval(intervalMs_);
        // A copy: the tick may shut the driver down, which destroys us.
        if (Tick tick = tick_) tick();
    });
}

void RefreshTickSource::start() {
    if (!invalidated_ && !timer_.isActive()) timer_.start(intervalMs_);
}

void RefreshTickSource::startAfter(std::uint64_t delayNs) {
    if (invalidated_ || timer_.isActive()) return;
    // Rounded up: frames stay at least a refresh interval apart.
    const auto ms = static_cast<int>(std::min<std::uint64_t>((delayNs + 999'999) / 1'000'000, 1000));
    timer_.start(std::clamp(ms, 1, intervalMs_));
}

void RefreshTickSource::pause() { timer_.stop(); }

void RefreshTickSource::invalidate() {
    invalidated_ = true;
    timer_.stop();
    tick_ = nullptr;
}

}  // namespace tervix
