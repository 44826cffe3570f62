#include "tervix/view/driver/refresh_tick_source.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "tervix/view/driver/refresh_clock.h"

namespace tervix {

double refreshRateFor(const QWidget& widget) {
    QScreen* screen = widget.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    const double rate = screen ? screen->refreshRate() : 0;
    return rate >= 1 && rate <= 1000 ? rate : 60;
}

RefreshTickSource::RefreshTickSource(const QWidget& widget)
    : RefreshTickSource(refreshRateFor(widget)) {}

RefreshTickSource::RefreshTickSource(double refreshRate)
    : intervalMs_(std::max(1, static_cast<int>(std::lround(1000.0 / refreshRate)))) {}

RefreshTickSource::~RefreshTickSource() { pause(); }

bool RefreshTickSource::isRunning() const {
    const RefreshClock* clock = RefreshClock::existing(intervalMs_);
    return clock && clock->has(this);
}

void RefreshTickSource::join(std::uint64_t delayNs) {
    if (invalidated_ || isRunning()) return;
    // At most a refresh away; the clock rounds up to its next tick, so
    // frames stay at least a refresh interval apart.
    const auto delay = std::min<std::uint64_t>(delayNs, std::uint64_t(intervalMs_) * 1'000'000);
    RefreshClock::forInterval(intervalMs_).join(
        this, RefreshClock::Clock::now() + std::chrono::nanoseconds(delay), [this] {
            // A copy: the tick may shut the driver down, which destroys us.
            if (Tick tick = tick_) tick();
        });
}

void RefreshTickSource::start() { join(std::uint64_t(intervalMs_) * 1'000'000); }

void RefreshTickSource::startAfter(std::uint64_t delayNs) { join(delayNs); }

void RefreshTickSource::pause() {
    if (RefreshClock* clock = RefreshClock::existing(intervalMs_)) clock->leave(this);
}

void RefreshTickSource::invalidate() {
    invalidated_ = true;
    pause();
    tick_ = nullptr;
}

}  // namespace tervix
