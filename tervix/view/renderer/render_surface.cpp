/*
 * Gives RenderSurface its out-of-line destructor, which adds no clean-up of its own.
 */
#include "tervix/view/renderer/render_surface.h"

namespace tervix {

RenderSurface::~RenderSurface() = default;

}  // namespace tervix
