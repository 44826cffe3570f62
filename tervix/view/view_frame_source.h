// The view as the frame capture reads it (main thread only).
#pragma once

#include <memory>

#include "tervix/core/frame/frame_view_capture.h"

namespace tervix {

class TerminalView;

std::unique_ptr<FrameViewSource> makeViewFrameSource(const TerminalView& view);

}  // namespace tervix
