// What the GL tests share: a 3.3 core context must be there. Under CI a
// machine without one fails the test; elsewhere the test is skipped.
#pragma once

#include <gtest/gtest.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <cstdlib>
#include <cstring>

#include "tervix/gpu/gl/gl_context.h"
#include "tervix/gpu/gl/tests/gpu_test_application.h"

namespace tervix::gpu_testing {

inline bool glCoreContextAvailable() {
    application();
    QOffscreenSurface surface;
    surface.setFormat(glCoreFormat());
    surface.create();
    QOpenGLContext context;
    context.setFormat(glCoreFormat());
    return surface.isValid() && context.create() && isGlCoreContext(context);
}

inline bool underCi() {
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

}  // namespace tervix::gpu_testing

#define REQUIRE_GL_CORE_CONTEXT()                                                              \
    do {                                                                                       \
        if (!::tervix::gpu_testing::glCoreContextAvailable()) {                                \
            if (::tervix::gpu_testing::underCi())                                              \
                FAIL() << "no OpenGL 3.3 core context (Mesa's llvmpipe under Xvfb is needed)"; \
            GTEST_SKIP() << "no OpenGL 3.3 core context";                                      \
        }                                                                                      \
    } while (0)
