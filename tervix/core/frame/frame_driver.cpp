#include "tervix/core/frame/frame_driver.h"

#include <chrono>

namespace tervix {

namespace {

std::uint64_t steadyNanoseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

std::shared_ptr<FrameDriver> FrameDriver::create(std::shared_ptr<FrameDriverSignal> signal,
                                                 std::shared_ptr<ManualTickSource> manual) {
    std::shared_ptr<FrameDriver> driver(new FrameDriver(std::move(signal), std::move(manual)));
    if (driver->manualSource_) driver->manualSource_->setTick(driver->tickCallback());
    driver->signal_->configure([weak = std::weak_ptr<FrameDriver>(driver)] {
        if (const auto alive = weak.lock()) alive->consumeSignalOnMain();
    });
    return driver;
}

FrameDriver::FrameDriver(std::shared_ptr<FrameDriverSignal> signal,
                         std::shared_ptr<ManualTickSource> manual)
    : nowUptimeNs(steadyNanoseconds), signal_(std::move(signal)), manualSource_(std::move(manual)) {}

FrameDriver::~FrameDriver() {
    signal_->requestShutdown();
    if (windowSource_) windowSource_->invalidate();
    if (manualSource_) manualSource_->invalidate();
}

FrameTickSource::Tick FrameDriver::tickCallback() {
    return [weak = weak_from_this()] {
        if (const auto alive = weak.lock()) alive->sourceFired();
    };
}

void FrameDriver::bindWindow(std::shared_ptr<FrameTickSource> source, bool windowVisible) {
    // A source bound again (a test's manual one, across a window change) is
    // kept: invalidating it would stop it for good.
    if (source && source == windowSource_) {
        windowSource_.reset();
        running_ = false;
    }
    destroyWindowSource();
    windowAttached_ = true;
    lastReportedVisibility_ = windowVisible;
    applyVisibilityPolicyOnMain();
    if (invalidated_ || !source) return;
    windowSource_ = std::move(source);
    windowSource_->setTick(tickCallback());
    windowSource_->pause();
    // The first tick after a bind comes from the source.
    resumeOnMainIfNeeded();
}

void FrameDriver::unbind() {
    destroyWindowSource();
    windowAttached_ = false;
    applyVisibilityPolicyOnMain();
}

void FrameDriver::updateWindowVisibility(bool visible) {
    lastReportedVisibility_ = visible;
    applyVisibilityPolicyOnMain();
}

void FrameDriver::destroyWindowSource() {
    if (windowSource_) {
        windowSource_->invalidate();
        windowSource_.reset();
    }
    running_ = false;
}

void FrameDriver::consumeSignalOnMain() {
    const FrameDriverSignal::Events events = signal_->take();
    if (events == 0) return;
    if (events & FrameDriverSignal::shutdown) {
        shutdownResourcesOnMain();
        return;
    }
    if (invalidated_) return;
    if (events & FrameDriverSignal::frameRequested) {
        dirty_ = true;
        resumeOnMainIfNeeded();
        tickNowIfDue();
    } else if (events & FrameDriverSignal::outputStarting) {
        dirty_ = true;
        resumeOnMainIfNeeded();
    }
    if (events & FrameDriverSignal::immediateTick) sourceDidTick(true);
    if (events & FrameDriverSignal::tickSourceTick) {
        consumeSignalOnMain();
        sourceDidTick(false);
    }
}

void FrameDriver::sourceFired() {
    // A request whose delivery has not run yet counts for this tick.
    consumeSignalOnMain();
    sourceDidTick(false);
}

void FrameDriver::sourceDidTick(bool isImmediate) {
    if (invalidated_) return;
    if (isImmediate) ++counters_.immediateTicks;
    ++counters_.ticks;
    if (dirty_) {
        dirty_ = false;
        idleTickCount_ = 0;
        lastFrameUptimeNs_ = nowUptimeNs();
        ++counters_.frames;
        if (onTick) onTick();
        return;
    }
    if (!running_) return;
    ++counters_.idleTicks;
    if (++idleTickCount_ >= idleTicksBeforePause) {
        idleTickCount_ = 0;
        running_ = false;
        ++counters_.pauses;
        pauseBackendOnMain();
    }
}

bool FrameDriver::resumeOnMainIfNeeded() {
    if (invalidated_ || !dirty_ || running_ || visibilitySuspended_) return false;
    if (!manualSource_ && !windowSource_) return false;
    startBackendOnMain();
    if (invalidated_) return false;
    running_ = true;
    idleTickCount_ = 0;
    return true;
}

void FrameDriver::tickNowIfDue() {
    if (invalidated_ || !dirty_ || !running_ || visibilitySuspended_) return;
    const std::uint64_t now = nowUptimeNs();
    if (lastFrameUptimeNs_ == 0 || now - lastFrameUptimeNs_ >= immediateTickSpacingNs) sourceDidTick(true);
}

void FrameDriver::startBackendOnMain() {
    if (manualSource_) manualSource_->start();
    if (windowSource_) windowSource_->start();
}

void FrameDriver::pauseBackendOnMain() {
    if (manualSource_) manualSource_->pause();
    if (windowSource_) windowSource_->pause();
}

void FrameDriver::applyVisibilityPolicyOnMain() {
    const bool visible = lastReportedVisibility_ && windowAttached_;
    if (visible != effectivelyVisible_) {
        effectivelyVisible_ = visible;
        if (onVisibilityChanged) onVisibilityChanged(visible);
    }
    const bool wasSuspended = visibilitySuspended_;
    const bool suspended = visibilitySuspensionEnabled_ && !visible;
    visibilitySuspended_ = suspended;
    if (suspended) {
        const bool wasRunning = running_;
        running_ = false;
        if (wasRunning && !wasSuspended) pauseBackendOnMain();
    } else if (wasSuspended) {
        resumeOnMainIfNeeded();
        tickNowIfDue();
    }
}

void FrameDriver::shutdownResourcesOnMain() {
    if (invalidated_) return;
    invalidated_ = true;
    dirty_ = false;
    running_ = false;
    if (manualSource_) {
        manualSource_->invalidate();
        manualSource_.reset();
    }
    destroyWindowSource();
    onTick = nullptr;
    onVisibilityChanged = nullptr;
    signal_->close();
}

}  // namespace tervix
