// The OpenGL 3.3 core context every surface and helper of the renderer
// uses, and the functions of the current one. All contexts share one group
// (Qt::AA_ShareOpenGLContexts), so buffers, programs, textures and fences
// made in one are seen by every other.
#pragma once

#include <QSurfaceFormat>

class QOpenGLContext;
class QOpenGLFunctions_3_3_Core;

namespace tervix {

// 3.3 core, 8-bit RGBA, no depth or stencil; swapInterval as given.
QSurfaceFormat glCoreFormat(int swapInterval = 1);
// Whether the context is 3.3 or later with the core profile.
bool isGlCoreContext(const QOpenGLContext& context);
// The current context's functions; null without a current 3.3 context.
QOpenGLFunctions_3_3_Core* currentGlFunctions();

}  // namespace tervix
