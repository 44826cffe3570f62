// A tick source for a view: the shared refresh clock of its screen's rate
// (60 Hz when the screen does not say), main thread only. Every view's
// source ticks at the same moments, so views drawing at once paint their
// window once.
#pragma once

#include "tervix/core/frame/frame_tick_source.h"

class QWidget;

namespace tervix {

class RefreshTickSource final : public FrameTickSource {
  public:
    // The refresh rate of the screen the widget is on.
    explicit RefreshTickSource(const QWidget& widget);
    explicit RefreshTickSource(double refreshRate);
    ~RefreshTickSource() override;
    RefreshTickSource(const RefreshTickSource&) = delete;
    RefreshTickSource& operator=(const RefreshTickSource&) = delete;

    void setTick(Tick tick) override { tick_ = std::move(tick); }
    void start() override;
    void startAfter(std::uint64_t delayNs) override;
    void pause() override;
    void invalidate() override;
    int intervalMs() const { return intervalMs_; }
    bool isRunning() const;

  private:
    void join(std::uint64_t delayNs);

    int intervalMs_ = 16;
    Tick tick_;
    bool invalidated_ = false;
};

// The refresh rate of the widget's screen, else the primary screen's,
// else 60; a rate outside 1 ... 1000 counts as 60.
double refreshRateFor(const QWidget& widget);

}  // namespace tervix
