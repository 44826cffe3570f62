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
    // What was asked for before is drawn by the source's first tick.
    arm(immediateTickSpacingNs);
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
        drawOrArm();
    } else if (events & FrameDriverSignal::outputStarting) {
        // Drawn by the request after the parse; a tick a refresh from now
        // draws what a long parse has done so far.
        dirty_ = true;
        arm(immediateTickSpacingNs);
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
        lastFrameUptimeNs_ = nowUptimeNs();
        ++counters_.frames;
        if (onTick) onTick();
    } else if (running_) {
        ++counters_.idleTicks;
    }
    // Nothing left to draw: the clock stops until something changes. A view
    // printing a line now and then is woken by its lines alone.
    if (running_ && !dirty_ && !invalidated_) {
        running_ = false;
        ++counters_.pauses;
        pauseBackendOnMain();
    }
}

bool FrameDriver::canTick() const {
    return !invalidated_ && !visibilitySuspended_ && (manualSource_ || windowSource_);
}

void FrameDriver::arm(std::uint64_t delayNs) {
    if (running_ || !dirty_ || !canTick()) return;
    running_ = true;
    if (manualSource_) manualSource_->startAfter(delayNs);
    if (windowSource_) windowSource_->startAfter(delayNs);
}

void FrameDriver::drawOrArm() {
    if (!dirty_ || !canTick()) return;
    const std::uint64_t now = nowUptimeNs();
    const std::uint64_t since = now - lastFrameUptimeNs_;
    if (lastFrameUptimeNs_ == 0 || since >= immediateTickSpacingNs) {
        if (drawsAtOnce_)
            sourceDidTick(true);
        else
            arm(0);
        return;
    }
    // Frames come no faster than the display's rate: this one is drawn
    // when the last is a refresh interval old.
    arm(immediateTickSpacingNs - since);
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
        drawOrArm();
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
