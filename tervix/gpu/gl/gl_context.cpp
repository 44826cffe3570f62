/*
 * Builds the surface format to ask for and tests a context against its version and profile before
 * handing out the function table, so callers need only a null check.
 */
#include "tervix/gpu/gl/gl_context.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>

namespace tervix {

QSurfaceFormat glCoreFormat(int swapInterval) {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(8);
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    format.setSwapInterval(swapInterval);
    return format;
}

bool isGlCoreContext(const QOpenGLContext& context) {
    const QSurfaceFormat format = context.format();
    // The platform may grant another format than the one requested, so this reads what the context
    // reports. Versions compare as pairs: 4.0 passes, 3.2 fails.
    return context.isValid() && !context.isOpenGLES() && format.version() >= qMakePair(3, 3) &&
           format.profile() == QSurfaceFormat::CoreProfile;
}

QOpenGLFunctions_3_3_Core* currentGlFunctions() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context || !isGlCoreContext(*context)) return nullptr;
    return QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context);
}

}  // namespace tervix
