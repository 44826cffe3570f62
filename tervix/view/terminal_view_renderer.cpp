// The terminal view as the host of its optional GPU renderer.
#include "tervix/view/terminal_view.h"

namespace tervix {

void TerminalView::setGpuDeviceProvider(GpuDeviceProvider provider) {
    renderer_->setDeviceProvider(std::move(provider));
}

Result<void> TerminalView::setUseGpu(bool on) {
    // The result is kept until the backing image is marked for a full repaint, which happens
    // whether or not the switch succeeded.
    Result<void> done = renderer_->setUseGpu(on);
    backingFull_ = true;
    return done;
}

Result<void> TerminalView::setUsesGpuLayerSurface(bool on) {
    Result<void> done = renderer_->setUsesLayerSurface(on);
    backingFull_ = true;
    return done;
}

void TerminalView::setGpuScaleFactorOverride(std::optional<double> scale) {
    renderer_->setScaleFactorOverride(scale);
}

std::function<void()> TerminalView::frameRequester() {
    // The closure holds the signal and not the view, so calling it does not touch the view.
    return [signal = frameSignal_] { signal->publish(FrameDriverSignal::frameRequested); };
}

std::function<void(MainFrameEffects)> TerminalView::mainEffectsSink() {
    // Effects may arrive after the view is gone, so the posted task checks both the handle and the
    // view pointer inside it before applying them.
    std::weak_ptr<TerminalViewHandle> weak = handle_;
    return [weak, executor = executor_](MainFrameEffects effects) {
        executor->post([weak, effects = std::move(effects)] {
            if (const auto alive = weak.lock(); alive && alive->view)
                alive->view->applyFrameSideEffects(effects);
        });
    };
}

std::optional<FrameViewState> TerminalView::captureBindingViewState() {
    if (!terminal_) return std::nullopt;
    // Refreshed before the capture, so that the captured state holds the current link highlight
    // and not the last frame's.
    input_->controller().links().refreshHighlight();
    return captureFrameViewState(*frameSource_, frameCaptureCache_);
}

}  // namespace tervix
