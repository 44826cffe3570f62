#include "tervix/gpu/gl/gl_platform.h"

#include <QGuiApplication>
#include <QString>

namespace tervix {

// Qt says which platforms compose widgets through OpenGL only in its private
// interface, so the ones that do are named here; any other paints.
bool platformShowsOpenGlSurfaces() {
    const QString name = QGuiApplication::platformName();
    return name == QLatin1String("xcb") || name.startsWith(QLatin1String("wayland")) ||
           name.startsWith(QLatin1String("eglfs"));
}

}  // namespace tervix
