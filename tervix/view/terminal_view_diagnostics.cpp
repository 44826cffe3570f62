// The terminal view's diagnostics: its own counts joined with those of its
// frame driver, render loop and GPU renderer.
#include "tervix/view/terminal_view.h"

namespace tervix {

ViewDiagnostics TerminalView::diagnostics() {
    // The view passes itself as the DiagnosticsSources, so the counts are gathered through the
    // same object that the getters below belong to.
    return diagnostics_->snapshot(static_cast<DiagnosticsSources&>(*this));
}

void TerminalView::resetDiagnostics() { diagnostics_->reset(static_cast<DiagnosticsSources&>(*this)); }

std::optional<FrameDriverCounters> TerminalView::frameDriverCounters() {
    // A view with no driver yields nullopt and not zeroed counters, so a caller can tell "no
    // driver" from "nothing counted yet".
    if (!frameDriver_) return std::nullopt;
    return frameDriver_->counters();
}

void TerminalView::resetFrameDriverCounters() {
    if (frameDriver_) frameDriver_->resetCounters();
}

std::int64_t TerminalView::completedGpuRenders() { return renderOwner_->completedGpuRenders(); }

std::optional<GpuProfileCounters> TerminalView::gpuProfileCounters() {
    return renderOwner_->gpuProfileCounters();
}

void TerminalView::resetGpuCounters() { renderOwner_->resetGpuCounters(); }

std::optional<RenderLoopCounters> TerminalView::renderLoopCounters() {
    // The loop is fetched once and held for the call, so it cannot be destroyed between the null
    // check and the read.
    const std::shared_ptr<RenderLoop> loop = renderer_->renderLoop();
    if (!loop) return std::nullopt;
    return loop->counters();
}

void TerminalView::resetRenderLoopCounters() {
    if (const std::shared_ptr<RenderLoop> loop = renderer_->renderLoop()) loop->resetCounters();
}

}  // namespace tervix
