// What the drawing reads of a frame's render context (the core's
// SnapshotRenderContext, built by the snapshot refresh): the faces behind
// its fonts and its resolved colours.
#pragma once

#include "tervix/core/frame/snapshot_render_context.h"
#include "tervix/render/font_set.h"
#include "tervix/render/terminal_font.h"

namespace tervix::render {

using tervix::SnapshotRenderContext;

// The set behind the context's fonts; null when they are not this
// library's fonts (nothing can be drawn then).
inline FontSet* fontSet(const SnapshotRenderContext& context) {
    return fontSetOf(context.fonts);
}

inline const SnapshotNativeColors& colors(const SnapshotRenderContext& context) {
    return *context.nativeColors;
}

}  // namespace tervix::render
